#include "util/background_writer.h"

#include <utility>

#include "util/files.h"

namespace orv {

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void BackgroundWriter::write(std::string path, std::string data, mode_t mode) {
  {
    std::lock_guard lock(mutex_);
    bool replaced = false;
    for (auto& job : queue_)
      if (job.path == path) {
        job.data = std::move(data);
        job.mode = mode;
        replaced = true;
        break;
      }
    if (!replaced) queue_.push_back({std::move(path), std::move(data), mode});
    // Started on first use: a program that never saves keeps no thread.
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void BackgroundWriter::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to write
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    // No write of ours to this file is under way yet: any temporary file is a killed run's.
    if (swept_.insert(job.path).second) removeStaleTemps(job.path);
    writeFileAtomic(job.path, job.data, job.mode);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

BackgroundWriter& fileWriter() {
  static BackgroundWriter writer;
  return writer;
}

}  // namespace orv
