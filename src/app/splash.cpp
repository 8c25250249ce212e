#include "app/splash.h"

#include <cmath>

#include "app/launch_args.h"

namespace orv {

SplashView splashView(const std::string& status, bool error) {
  SplashView view;
  view.name = appName;
  view.status = status;
  view.progress = !error;
  if (error) view.button = "重试";
  return view;
}

Json splashRetryMessage() { return Json{{"action", "retry"}}; }

void SplashCover::show(const std::string& status, bool error) {
  visible_ = true;
  view_ = splashView(status, error);
  awaited_ = 0;  // a load already under way was for the page this splash replaces
}

SplashCover::LoadId SplashCover::serviceLoading() {
  awaited_ = ++lastLoad_;
  return awaited_;
}

bool SplashCover::painted(LoadId id) {
  if (!visible_ || id == 0 || id != awaited_) return false;
  visible_ = false;
  awaited_ = 0;
  return true;
}

namespace {

// CSS "ease-in-out": the cubic Bézier (0.42, 0), (0.58, 1) from (0, 0) to (1, 1).
double easeInOut(double x) {
  constexpr double x1 = 0.42, x2 = 0.58;
  auto bezier = [](double p1, double p2, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
  };
  // The curve's x grows with t: bisect for the t that gives x.
  double lo = 0, hi = 1;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (bezier(x1, x2, mid) < x ? lo : hi) = mid;
  }
  return bezier(0, 1, (lo + hi) / 2);
}

}  // namespace

double splashBarOffset(double seconds) {
  double phase = std::fmod(seconds, splashBarPeriod) / splashBarPeriod;
  if (phase < 0) phase += 1;
  return -1 + 3.6 * easeInOut(phase);
}

}  // namespace orv
