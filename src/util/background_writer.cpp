#include "util/background_writer.h"

#include <exception>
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
  write(std::move(path),
        Producer([data = std::move(data)]() mutable -> std::optional<std::string> { return std::move(data); }),
        mode);
}

void BackgroundWriter::write(std::string path, Producer produce, mode_t mode) {
  {
    std::lock_guard lock(mutex_);
    bool replaced = false;
    for (auto& job : queue_)
      if (job.path == path) {
        // A newer save that turns out to have nothing to write keeps the older one's text.
        job.produce = [newer = std::move(produce), older = std::move(job.produce)]() -> std::optional<std::string> {
          if (auto data = newer ? newer() : std::nullopt) return data;
          return older ? older() : std::nullopt;
        };
        job.mode = mode;
        replaced = true;
        break;
      }
    if (!replaced) queue_.push_back({std::move(path), std::move(produce), mode});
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
    std::optional<std::string> data;
    try {
      if (job.produce) data = job.produce();
    } catch (const std::exception&) {
      // Out of memory building the text: the old file stays.
    }
    if (data) writeFileAtomic(job.path, *data, job.mode);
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
