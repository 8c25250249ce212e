#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shops/shop_state.h"
#include "shops/tab_prefs.h"

namespace orv {

class ShopMonitor;

// What the scanner knows of one tab when its turn comes in a pass.
struct ScanTab {
  bool reading = false;    // the main crawl's web view while it crawls, or a lane's
  bool hasView = false;
  bool hasUrl = false;
  bool loading = false;
  bool loginLike = false;  // no URL, a path with "login", or a passport/login host
  bool loginPath = false;  // the URL's path contains "login"
  bool pub = false;        // a publishing account's tab
  bool current = false;    // the tab shown in the shop backend window
  bool windowShown = false;
  bool needed = false;     // the service wants the tab to exist
  bool held = false;       // the service holds this ads tab back
  bool onceDaily = false;
  bool dailyDue = false;
  bool homeUsable = false;
  double loadedAt = distantPast;  // last page load
  double lastLoad = distantPast;  // the scanner's last reload
};

// What to do with the tab, carried out in this order: report the web view it has; give a
// once-daily tab its opening; get or create the web view, then reload it or report it.
struct ScanStep {
  bool report = false;
  bool dailyOpen = false;
  bool wake = false;
  bool reload = false;
  // Before loading the home page: the tab shows a login page, so put its saved login back
  // first; when that starts, the restore's own load replaces ours.
  bool restoreFirst = false;

  bool loads() const { return dailyOpen || reload; }
  bool operator==(const ScanStep&) const = default;
};

namespace scan {
// A page untouched this long is reloaded.
inline constexpr double staleAfter = 1800;
// A tab is reloaded by the scanner at most once in this time, so a site that keeps sending
// it to its login page cannot make it reload in a loop.
inline constexpr double reloadGap = 600;
inline constexpr int loadsPerPass = 2;
}  // namespace scan

// The tabs a pass looks at: the service's tabs but the Doudian family, the ads tabs last.
std::vector<std::string> scanOrder(const TabLabels& labels);
// The step for one tab, given the pages (re)loaded or opened earlier in the pass.
ScanStep scanStep(const ScanTab& tab, int loads, double now);

// Walks the service's shop tabs at a slow pace: reports their login state, reloads the ones
// that dropped their login or went stale, and gives once-daily tabs their opening.
class LoginScanner {
public:
  explicit LoginScanner(std::weak_ptr<ShopMonitor> monitor) : monitor(std::move(monitor)) {}
  void run();

  std::weak_ptr<ShopMonitor> monitor;
  // When the scanner last reloaded each tab (scheduler time).
  std::map<std::string, double> lastLoad;

private:
  ScanTab look(const ShopMonitor& m, const std::string& key) const;
  void carryOut(ShopMonitor& m, const std::string& key, const ScanStep& step, double now);
};

}  // namespace orv
