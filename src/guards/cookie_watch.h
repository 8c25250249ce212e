#pragma once
// Watches the Doudian session cookies of the default store: reports every change with what the
// tabs showed, and twenty seconds after the last change reports a dropped session or saves a
// fresh one.
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scheduler.h"
#include "web/web_engine.h"

namespace orv {

class ShopMonitor;

class DyCookieWatch : public std::enable_shared_from_this<DyCookieWatch> {
public:
  // The watched cookies, in the order they are listed.
  static constexpr std::array<std::string_view, 2> names{"sessionid", "sid_tt"};
  // Cookie name to a hash of its value; values themselves are never kept.
  using Snapshot = std::map<std::string, std::size_t>;

  // Starts watching at once: a first check, the store's change notifications and a check every
  // 15 s. Without an engine or a scheduler on the monitor the watch stays idle.
  static std::shared_ptr<DyCookieWatch> make(const std::shared_ptr<ShopMonitor>& monitor);
  ~DyCookieWatch();
  DyCookieWatch(const DyCookieWatch&) = delete;
  DyCookieWatch& operator=(const DyCookieWatch&) = delete;

  // The store says its cookies changed; a burst of these gives one check.
  void cookiesDidChange();
  // Compares the store's session cookies with the last snapshot; `reason` names the trigger.
  void check(const std::string& reason);
  void send(const std::string& message);
  // Puts off the follow-up of a change to 20 s after it, replacing a pending one.
  void afterChange(const std::string& at);

  // The watched cookies of the Doudian merchant domain that have not expired at `unixNow`.
  static Snapshot snapshot(const std::vector<Cookie>& cookies, double unixNow);

private:
  explicit DyCookieWatch(std::weak_ptr<ShopMonitor> monitor);
  void checked(const std::string& reason, const std::vector<Cookie>& cookies);
  void followUp(const std::string& at);
  void sessionStillLive(const std::vector<Cookie>& cookies, const std::string& host, const std::string& path);
  double unixNow() const;

  std::weak_ptr<ShopMonitor> m;
  std::optional<Snapshot> last;
  bool pending = false;
  Scheduler* scheduler = nullptr;
  std::shared_ptr<WebStore> store;
  std::optional<WebStore::ObserverId> observer;
  std::optional<Scheduler::TimerId> timer;
  std::optional<Scheduler::TimerId> coalesce;  // the check after a burst of notifications
  std::optional<Scheduler::TimerId> settle;
};

}  // namespace orv
