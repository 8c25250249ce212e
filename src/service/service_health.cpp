#include "service/service_health.h"

namespace orv {

bool ServiceHealth::failed(Probe probe, double now) {
  if (!since_) since_ = now;
  (probe == Probe::heartbeat ? heartbeatFailed_ : statusFailed_) = true;
  // The heartbeat runs every 25 s and the status every 10 s: the streak is timed from the
  // first failure of either, and both must have seen the service gone, so that one probe's
  // own trouble (a status the service refuses) never passes for a lost service.
  if (lost_ || !heartbeatFailed_ || !statusFailed_ || now - *since_ + slack < lostAfter) return false;
  lost_ = true;
  return true;
}

void ServiceHealth::answered() { *this = ServiceHealth(); }

}  // namespace orv
