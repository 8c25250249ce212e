#include "fakes/virtual_scheduler.h"

namespace orv::test {

Scheduler::TimerId VirtualScheduler::after(double seconds, std::function<void()> action) {
  registrations_.push_back({false, seconds});
  return add(seconds, 0, std::move(action));
}

Scheduler::TimerId VirtualScheduler::every(double seconds, std::function<void()> action) {
  registrations_.push_back({true, seconds});
  return add(seconds, seconds, std::move(action));
}

Scheduler::TimerId VirtualScheduler::add(double seconds, double interval,
                                         std::function<void()> action) {
  const TimerId id = nextId_++;
  const auto key = std::make_pair(now_ + seconds, nextSeq_++);
  tasks_[id] = Task{key.first, interval, std::move(action)};
  queue_[key] = id;
  keys_[id] = key;
  return id;
}

void VirtualScheduler::cancel(TimerId id) {
  auto k = keys_.find(id);
  if (k == keys_.end()) return;
  queue_.erase(k->second);
  keys_.erase(k);
  tasks_.erase(id);
}

void VirtualScheduler::advance(double seconds) {
  const double end = now_ + seconds;
  while (!queue_.empty() && queue_.begin()->first.first <= end) {
    auto first = queue_.begin();
    const TimerId id = first->second;
    now_ = std::max(now_, first->first.first);
    queue_.erase(first);
    keys_.erase(id);
    Task task = std::move(tasks_[id]);
    tasks_.erase(id);
    if (task.interval > 0) {
      // Re-arm before running so the action may cancel its own timer.
      const auto key = std::make_pair(task.due + task.interval, nextSeq_++);
      tasks_[id] = Task{key.first, task.interval, task.action};
      queue_[key] = id;
      keys_[id] = key;
    }
    task.action();
  }
  now_ = std::max(now_, end);
}

}  // namespace orv::test
