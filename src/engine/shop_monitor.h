#pragma once
// The shop backend window's controller and the monitoring engine. Its state and operations
// grow concern by concern (shops/, engine/, guards/); this file holds the core they share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/log_message.h"
#include "service/service_link.h"

namespace orv {

class AppDelegate;

class ShopMonitor {
public:
  explicit ShopMonitor(std::weak_ptr<AppDelegate> app);

  // The native-API call every part of the engine uses. With the application delegate gone, or
  // no base URL, `done` gets none before this returns.
  void request(std::string_view path, std::string_view method = "GET",
               std::optional<Json> body = std::nullopt, ReplyHandler done = nullptr);
  // One line for the service's log; the reply is not used.
  void log(std::string_view message, LogEncoding encoding = LogEncoding::lettersDigits);

  // Operations driven by the start-up sequence and its timers.
  void restoreCookies();
  void saveCookies();
  void tick(bool force);
  void guardLogin();
  void keepAlive();

  // Operations the main window's page bridge and menus call.
  void showBackend(std::optional<std::string> url, std::optional<std::int64_t> shopId);
  void startCrawl();
  void openView(const std::string& url);
  void showTab(const std::string& key, std::optional<std::string> url = std::nullopt,
               bool retried = false);
  // Whether the shop backend window exists and is the key window.
  bool backendIsKey() const;
  void reloadCurrent();

  std::weak_ptr<AppDelegate> app;
};

}  // namespace orv
