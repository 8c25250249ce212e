#pragma once
// The splash that covers the main web view until the service UI has painted: what it shows,
// and when it goes. Drawn natively, so it appears in the window's first frame without waiting
// for a web process.
#include <cstdint>
#include <string>

#include "util/json.h"

namespace orv {

// What the splash shows: the program's name, the status line, and below them the running bar
// (normal form) or a button (error form).
struct SplashView {
  std::string name;
  std::string status;  // shown as plain text, never read as markup
  bool progress = true;
  std::string button;  // "重试" in the error form, "" otherwise
  bool operator==(const SplashView&) const = default;
};

SplashView splashView(const std::string& status, bool error);

// What pressing the splash's button does: the page bridge's own "retry" message.
Json splashRetryMessage();

// Whether the splash covers the main web view. `show` puts it up (or changes its text); a load
// of the service UI that has begun after it takes it down once that page has painted.
class SplashCover {
public:
  using LoadId = std::uint64_t;

  void show(const std::string& status, bool error);
  // A load of the service UI begins; its id is handed back by `painted`.
  LoadId serviceLoading();
  // The page of load `id` has painted: true when this took the splash down. A load that a
  // later `show` or `serviceLoading` overtook takes nothing down.
  bool painted(LoadId id);
  // The service UI load the next paint belongs to, 0 when none is awaited.
  LoadId awaited() const { return awaited_; }

  bool visible() const { return visible_; }
  const SplashView& view() const { return view_; }

private:
  bool visible_ = true;
  SplashView view_ = splashView("", false);
  LoadId lastLoad_ = 0;
  LoadId awaited_ = 0;
};

// The running bar: a block 40 % of the track wide moves from -1 to +2.6 of its own widths
// (from the track's left edge) in 1.1 s with ease-in-out timing, over and over. The block's
// offset in its own widths at `seconds` into the animation.
inline constexpr double splashBarPeriod = 1.1;
inline constexpr double splashBarBlock = 0.4;  // of the track's width
double splashBarOffset(double seconds);

}  // namespace orv
