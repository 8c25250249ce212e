#pragma once
// The scheduler on the default GLib main context. Timers are GLib timeout sources; our own ids
// never repeat, so a stale id can never cancel somebody else's timer.
#include <glib.h>

#include <unordered_map>

#include "platform/scheduler.h"

namespace orv {

class GlibScheduler : public Scheduler {
 public:
  GlibScheduler() = default;
  // Removes every pending timer, so nothing fires into an owner that is gone.
  ~GlibScheduler() override;
  GlibScheduler(const GlibScheduler&) = delete;
  GlibScheduler& operator=(const GlibScheduler&) = delete;

  double now() const override;
  TimerId after(double seconds, std::function<void()> action) override;
  TimerId every(double seconds, std::function<void()> action) override;
  void cancel(TimerId id) override;

 private:
  struct Timer;  // one per pending source; the source owns it
  TimerId start(double seconds, bool repeat, std::function<void()> action);

  TimerId nextId_ = 0;
  std::unordered_map<TimerId, Timer*> timers_;
};

}  // namespace orv
