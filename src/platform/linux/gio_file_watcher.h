#pragma once
// The file-watch port over GFileMonitor (inotify on Linux).
#include "platform/file_watch.h"

namespace orv {

class GioFileWatcher : public FileWatcher {
public:
  std::unique_ptr<FileWatch> watch(const std::string& path, std::function<void()> changed) override;
};

}  // namespace orv
