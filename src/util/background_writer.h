#pragma once
// Writes files on one worker thread, so that flushing them to disk never stalls the main loop.
// Writes are atomic (see writeFileAtomic) and done in the order asked; a newer write of a file
// still waiting replaces the older one. What is queued is written before the program exits.
// Before its first write of a file, the writer removes the temporary files a killed run left.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <sys/types.h>

namespace orv {

class BackgroundWriter {
public:
  BackgroundWriter() = default;
  // Writes everything still queued, then stops the worker.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // The text of a file, made on the worker; none leaves the file as it is.
  using Producer = std::function<std::optional<std::string>()>;

  // Queues a write of `data` to `path` with `mode`; failures are silent (the old file stays).
  void write(std::string path, std::string data, mode_t mode);
  // Like write, with the text made on the worker thread just before writing, so that building
  // a big file never stalls the main loop. `produce` must not touch main-loop state.
  void write(std::string path, Producer produce, mode_t mode);
  // Blocks until every write queued so far has been done (or failed).
  void waitIdle();

private:
  struct Job {
    std::string path;
    Producer produce;
    mode_t mode;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
  std::set<std::string> swept_;  // worker only: files whose leftovers are gone
};

// The process's one writer of login-state files.
BackgroundWriter& fileWriter();

}  // namespace orv
