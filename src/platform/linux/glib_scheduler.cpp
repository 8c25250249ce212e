#include "platform/linux/glib_scheduler.h"

#include <cmath>
#include <exception>
#include <utility>

namespace orv {

struct GlibScheduler::Timer {
  GlibScheduler* owner;
  TimerId id;
  bool repeat;
  std::function<void()> action;
  guint source = 0;
  // Set by cancel() and by the scheduler's destructor; after that `owner` must not be touched.
  bool cancelled = false;

  static gboolean fire(gpointer data) {
    auto* self = static_cast<Timer*>(data);
    if (self->cancelled) return G_SOURCE_REMOVE;
    if (!self->repeat) {
      // Forget a one-shot before running it: the action may cancel its own id or destroy the
      // scheduler, and neither may find this entry afterwards.
      self->owner->timers_.erase(self->id);
      self->cancelled = true;
    }
    // GLib holds the callback data until we return, so `self` outlives the action even when
    // the action cancels this very timer.
    // An exception must never unwind through GLib's C frames.
    try {
      if (self->action) self->action();
    } catch (const std::exception& e) {
      g_critical("timer action threw: %s", e.what());
    } catch (...) {
      g_critical("timer action threw");
    }
    return self->cancelled ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }

  static void destroy(gpointer data) { delete static_cast<Timer*>(data); }
};

namespace {

guint toMilliseconds(double seconds) {
  if (!(seconds > 0)) return 0;  // also catches NaN
  const double ms = std::ceil(seconds * 1000.0);
  return ms >= static_cast<double>(G_MAXUINT) ? G_MAXUINT : static_cast<guint>(ms);
}

}  // namespace

GlibScheduler::~GlibScheduler() {
  auto pending = std::move(timers_);
  timers_.clear();
  for (auto& [id, timer] : pending) {
    timer->cancelled = true;
    g_source_remove(timer->source);  // frees the Timer now, or once its running callback returns
  }
}

double GlibScheduler::now() const { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

Scheduler::TimerId GlibScheduler::after(double seconds, std::function<void()> action) {
  return start(seconds, false, std::move(action));
}

Scheduler::TimerId GlibScheduler::every(double seconds, std::function<void()> action) {
  return start(seconds, true, std::move(action));
}

Scheduler::TimerId GlibScheduler::start(double seconds, bool repeat, std::function<void()> action) {
  const TimerId id = ++nextId_;
  auto* timer = new Timer{this, id, repeat, std::move(action)};
  // A 0 ms timeout rather than an idle source keeps after(0) at default priority, ordered
  // with the other timers instead of behind redraws and other idle work.
  timer->source = g_timeout_add_full(G_PRIORITY_DEFAULT, toMilliseconds(seconds), &Timer::fire,
                                     timer, &Timer::destroy);
  timers_.emplace(id, timer);
  return id;
}

void GlibScheduler::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  Timer* timer = it->second;
  timers_.erase(it);
  timer->cancelled = true;
  g_source_remove(timer->source);
}

}  // namespace orv
