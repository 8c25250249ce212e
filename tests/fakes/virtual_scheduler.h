#pragma once
// A scheduler in virtual time: nothing runs until the test advances the clock.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/scheduler.h"

namespace orv::test {

class VirtualScheduler : public Scheduler {
public:
  struct Registration {
    bool repeating;
    double seconds;
  };

  double now() const override { return now_; }
  TimerId after(double seconds, std::function<void()> action) override;
  TimerId every(double seconds, std::function<void()> action) override;
  void cancel(TimerId id) override;

  // Moves the clock forward, running every action that falls due on the way, in time order
  // (ties in the order they were scheduled). Actions may schedule further actions.
  void advance(double seconds);
  // Runs what is due now (zero-delay actions included) without moving the clock.
  void runDue() { advance(0); }
  std::size_t pending() const { return tasks_.size(); }

  // Every after()/every() call in the order made, for tests of start-up order.
  const std::vector<Registration>& registrations() const { return registrations_; }

private:
  struct Task {
    double due;
    double interval;  // 0 for one-shot
    std::function<void()> action;
  };
  TimerId add(double seconds, double interval, std::function<void()> action);

  double now_ = 1000.0;
  TimerId nextId_ = 1;
  std::uint64_t nextSeq_ = 0;
  // Ordered by (due, sequence) so ties keep scheduling order.
  std::map<std::pair<double, std::uint64_t>, TimerId> queue_;
  std::map<TimerId, Task> tasks_;
  std::map<TimerId, std::pair<double, std::uint64_t>> keys_;
  std::vector<Registration> registrations_;
};

}  // namespace orv::test
