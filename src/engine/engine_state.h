#pragma once
// The monitoring engine's state, one part per concern. Each part belongs to the operations of
// one file under engine/; other files ask those operations rather than write a part.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/scheduler.h"
#include "shops/shop_state.h"
#include "util/json.h"
#include "web/web_engine.h"

namespace orv {

struct CaptureRecord {
  std::string url;
  std::string body;
};

// A hold on idle sleep while the engine works; none when nothing is held.
using ActivityToken = std::optional<std::uint64_t>;

// Where the main crawl and a lane differ; everything else about a reading job is one loop.
struct CrawlPolicy {
  // The main crawl: a "tab" naming no tab clears its tab so that it works in the default
  // working tab; it holds idle sleep while it runs; on "done" it switches the Doudian shop,
  // carries out a reload the user asked for meanwhile and refreshes the status.
  bool main = false;
  // A lane reads only in the tab the service names: "done" ends it before anything else,
  // without a tab it stops rather than read in the default working tab (which could hold
  // another shop), it waits for the user at every step and always opens its tab.
  bool ownTabOnly = false;

  static CrawlPolicy mainCrawl() { return {.main = true, .ownTabOnly = false}; }
  static CrawlPolicy lane() { return {.main = false, .ownTabOnly = true}; }
};

// One reading job that the service drives a step at a time: the main crawl or a named lane.
// The job's table and every pending continuation share the same object; jobs are never removed.
struct CrawlLane {
  CrawlLane(std::string name, double now, CrawlPolicy policy = CrawlPolicy::lane())
      : name(std::move(name)), policy(policy), lastAt(now) {}
  const std::string name;  // "" for the main crawl
  const CrawlPolicy policy;
  std::int64_t gen = 0;  // raised by every (re)start; late continuations compare it
  std::vector<CaptureRecord> caps;
  std::int64_t bytes = 0;
  std::string result;
  std::optional<std::string> tab;
  std::weak_ptr<WebView> armed;  // the web view whose capture this job switched on
  double lastAt;
  bool running = false;
  ActivityToken activity;  // the main crawl's hold on idle sleep
};

// The main crawl and the lanes (engine/crawl.cpp).
struct Crawls {
  explicit Crawls(double now) : main(std::make_shared<CrawlLane>("", now, CrawlPolicy::mainCrawl())) {}
  std::shared_ptr<CrawlLane> main;
  std::map<std::string, std::shared_ptr<CrawlLane>> lanes;
};

// A monitor run: the plan's pages read one after another in the probe (engine/monitor_runner.cpp).
struct MonitorRun {
  explicit MonitorRun(double now) : busySince(now), pageStart(now) {}
  std::shared_ptr<WebView> probe;  // holds its off-screen window, when it has one
  bool busy = false;
  // Raised by every run; a late script result, reply or delay of an earlier run compares it.
  std::int64_t gen = 0;
  double busySince;
  std::deque<Json> queue;
  std::string extract;
  std::optional<Json> current;
  std::vector<CaptureRecord> caps;
  std::int64_t capBytes = 0;
  std::optional<Scheduler::TimerId> pageTimer;
  double loadedWait = 10.0;
  double pageStart;
  std::int64_t lastLen = -1;
  std::int64_t lastCaps = -1;
  int stable = 0;
  ActivityToken activity;
};

// The user's clicks and key presses in the shop backend window (engine/presence.cpp).
struct Presence {
  double lastUserInput = distantPast;
  bool inputMonitor = false;
  double lastPresence = distantPast;
  std::string lastInputKey;
};

// Lines one view's page has caused in the current minute (engine/capture.cpp).
struct ReportWindow {
  double start = 0;
  int count = 0;
};

// What pages' reports have caused, so that a page cannot cause more (engine/capture.cpp):
// when each network note was last sent, by its key, and the lines per view in this minute.
// Pages choose the keys, so both maps are kept small, the oldest entry going first.
struct NetNotes {
  std::map<std::string, double> netLogAt;
  std::map<std::string, ReportWindow> perView;
};

// What the login guard saw of the platforms' main tabs (engine/site_login.cpp).
struct SiteLogins {
  std::map<std::string, std::string> platSeen;  // tab key to its state at the previous pass
  std::set<std::string> platOkSeen;             // tab keys seen logged in since start
};

// What the shop web views' events keep (engine/web_events.cpp, engine/feige_offline.cpp).
struct ViewEvents {
  // Runs of the Feige offline script since the last Feige page load.
  int offlineTries = 0;
  // Popup windows each tab's pages asked for in the current minute, by tab key.
  std::map<std::string, ReportWindow> popups;
};

struct EngineState {
  explicit EngineState(double now) : run(now), crawls(now) {}

  MonitorRun run;
  Crawls crawls;
  Presence presence;
  NetNotes notes;
  SiteLogins siteLogins;
  ViewEvents views;
  // Set once the cookie watch has been created, one main-loop turn after start-up.
  bool cookieWatchMade = false;
};

}  // namespace orv
