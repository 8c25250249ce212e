#pragma once
// Whether the service still answers once the UI is up. The heartbeat and the status poll keep
// asking it anyway; when both have gone unanswered for a while, the service is taken for lost
// (killed, or restarting), and the main window goes back to waiting for it instead of showing
// an interface that no longer works.
#include <optional>

namespace orv {

class ServiceHealth {
public:
  // How long the probes must have failed, counted from the first failure of the streak.
  static constexpr double lostAfter = 30;
  // Timers drift a little: the status poll three rounds after the first failure may come a
  // moment before the 30 s are full, and still counts.
  static constexpr double slack = 0.5;

  enum class Probe { heartbeat, status };

  // A probe went unanswered at `now`. True exactly when this makes the service lost: both
  // probes have failed in this streak and its first failure is `lostAfter` or more ago. Once
  // lost, further failures answer false until a success starts things over.
  bool failed(Probe probe, double now);
  // Any answer from the service ends the streak.
  void answered();

  bool lost() const { return lost_; }

private:
  std::optional<double> since_;  // first failure of the current streak
  bool heartbeatFailed_ = false;
  bool statusFailed_ = false;
  bool lost_ = false;
};

}  // namespace orv
