#pragma once
// Decides whether a shop tab's (or the probe's) navigation may go ahead: pages never hand a
// link to an outside application, Doudian tabs stay on Doudian unless the user asked for
// Qianchuan there, and a Doudian tab heading for a login page leaves a diagnostic line.
//
// The engine tells whether a navigation replaces the whole page only for new windows; for
// ordinary navigations it says so at the main frame's response. So what concerns whole pages
// only is decided there: `decide` remembers each navigation of a view, and `decideResponse`
// pairs the main-frame response with the navigation that led to it.
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/scheduler.h"
#include "web/web_engine.h"

namespace orv {

class ShopMonitor;

class NavGuard : public std::enable_shared_from_this<NavGuard> {
public:
  // What a page may navigate to inside its web view.
  static constexpr std::array<std::string_view, 6> pageSchemes{"http", "https", "about", "blob", "data",
                                                               "javascript"};
  static bool isPageScheme(std::string_view scheme);

  // Without a scheduler nothing is throttled or done later.
  NavGuard(std::weak_ptr<ShopMonitor> monitor, Scheduler* scheduler)
      : m(std::move(monitor)), scheduler_(scheduler) {}

  Policy decide(WebView& view, const NavigationAction& action);
  // The whole-page rules for a response the engine can show in the main frame; Allow for any
  // other response.
  Policy decideResponse(WebView& view, const NavigationResponse& response);
  // Sends `message` to the service's log unless `key` was reported less than `every` s ago.
  void log(const std::string& key, const std::string& message, double every = 600);

  // When each log key last produced a report (scheduler time).
  std::map<std::string, double> lastLog;

private:
  // A navigation seen at action time whose frame the engine did not tell.
  struct Seen {
    std::string url;  // without the fragment
    NavigationType type = NavigationType::Other;
    bool redirect = false;
    std::string here;  // host + path of the view's address when it was asked
    std::optional<FrameInfo> source;
  };
  // The facts the whole-page rules work on.
  struct Whole {
    std::string url, scheme, host, path;
    NavigationType type = NavigationType::Other;
    std::string here;
    std::optional<FrameInfo> source;
    bool viaSignOn = false;  // a single-sign-on callback on the way (a redirect chain)
  };

  Policy decideWhole(WebView& view, const Whole& facts);
  std::string tabName(const WebView& view) const;
  bool onDefaultStore(const WebView& view) const;
  void sendHome(WebView& view);

  double now() const;
  void remember(WebView& view, const NavigationAction& action);

  std::weak_ptr<ShopMonitor> m;
  Scheduler* scheduler_;
  // Recent navigations per view whose frame is not known yet, newest last; a view that went
  // away leaves its entry behind until it is pruned.
  std::map<const WebView*, std::pair<std::weak_ptr<WebView>, std::deque<Seen>>> seen_;
};

}  // namespace orv
