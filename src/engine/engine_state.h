#pragma once
// The monitoring engine's fields with their starting values. Later parts of the engine add the
// companions (navigation guard, cookie watch, crawl lanes) with their classes.
#include <cstdint>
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

// One named reading job that runs beside the main crawl in a tab of its own. The lane table and
// every pending continuation share the same object; lanes are never removed.
struct CrawlLane {
  CrawlLane(std::string name, double now) : name(std::move(name)), lastAt(now) {}
  const std::string name;
  std::int64_t gen = 0;  // raised by every (re)start; late continuations compare it
  std::vector<CaptureRecord> caps;
  std::int64_t bytes = 0;
  std::string result;
  std::optional<std::string> tab;
  std::weak_ptr<WebView> armed;  // the web view whose capture this lane switched on
  double lastAt;
  bool running = false;
};

// A hold on idle sleep while the engine works; none when nothing is held.
using ActivityToken = std::optional<std::uint64_t>;

struct EngineState {
  explicit EngineState(double now) : busySince(now), pageStart(now), crawlLastAt(now) {}

  double lastUserInput = distantPast;
  bool inputMonitor = false;
  double lastPresence = distantPast;
  std::string lastInputKey;
  int offlineTries = 0;
  bool probeWin = false;
  // When each network note was last sent, by its key (throttled per key).
  std::map<std::string, double> netLogAt;
  std::shared_ptr<WebView> probe;
  bool busy = false;
  double busySince;
  std::vector<Json> queue;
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
  std::set<std::string> platOkSeen;
  std::map<std::string, std::string> platSeen;
  std::set<std::string> needTabs;
  bool tabsKnown = false;
  double lastShopSync = distantPast;
  bool crawling = false;
  ActivityToken crawlActivity;
  std::vector<CaptureRecord> crawlCaps;
  std::int64_t crawlBytes = 0;
  std::string crawlResult;
  std::int64_t crawlGen = 0;
  double crawlLastAt;
  std::weak_ptr<WebView> armedWeb;
  std::optional<std::string> jobTab;
  std::map<std::string, std::shared_ptr<CrawlLane>> lanes;
  // Set once the cookie watch has been created, one main-loop turn after start-up.
  bool cookieWatchMade = false;
};

}  // namespace orv
