#pragma once
// Watching one file, so that a wait can act the moment the file appears or changes instead of
// at its next poll. Polling stays the fallback: a watch may fail or miss an event.
#include <functional>
#include <memory>
#include <string>

namespace orv {

// Ends its watch when destroyed.
class FileWatch {
public:
  virtual ~FileWatch() = default;
};

class FileWatcher {
public:
  virtual ~FileWatcher() = default;
  // Calls `changed` on the main loop whenever the file at `path` is created, written, replaced
  // or removed (the folder need not hold it yet); none when it cannot be watched. `changed` may
  // run for an event that changed nothing.
  virtual std::unique_ptr<FileWatch> watch(const std::string& path, std::function<void()> changed) = 0;
};

}  // namespace orv
