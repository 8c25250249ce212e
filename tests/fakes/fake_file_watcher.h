#pragma once
// A file watcher whose events the test sends.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_watch.h"

namespace orv::test {

class FakeFileWatcher : public FileWatcher {
public:
  struct Watched {
    std::string path;
    std::function<void()> changed;
    bool ended = false;
  };

  std::unique_ptr<FileWatch> watch(const std::string& path, std::function<void()> changed) override {
    if (refuse) return nullptr;
    watched.push_back(std::make_shared<Watched>(Watched{path, std::move(changed)}));
    return std::make_unique<Handle>(watched.back());
  }

  // Reports a change to every watch of `path` still running.
  void change(const std::string& path) {
    for (const auto& w : std::vector(watched))
      if (!w->ended && w->path == path && w->changed) w->changed();
  }

  bool refuse = false;
  std::vector<std::shared_ptr<Watched>> watched;

private:
  struct Handle : FileWatch {
    explicit Handle(std::shared_ptr<Watched> w) : watched(std::move(w)) {}
    ~Handle() override { watched->ended = true; }
    std::shared_ptr<Watched> watched;
  };
};

}  // namespace orv::test
