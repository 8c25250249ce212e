#pragma once
// The main loop and its clock. Behaviour code schedules all of its work through this port, so
// that tests can drive it in virtual time.
#include <cstdint>
#include <functional>

namespace orv {

class Scheduler {
public:
  using TimerId = std::uint64_t;

  virtual ~Scheduler() = default;

  // Monotonic seconds; only differences mean anything.
  virtual double now() const = 0;
  // Runs `action` once on the main loop after `seconds` (0: as soon as the loop is free).
  virtual TimerId after(double seconds, std::function<void()> action) = 0;
  // Runs `action` every `seconds` on the main loop, the first time after one interval.
  virtual TimerId every(double seconds, std::function<void()> action) = 0;
  // Stops a timer; unknown or finished ids are ignored.
  virtual void cancel(TimerId id) = 0;
};

}  // namespace orv
