#pragma once
// The shop backend window's controller and the monitoring engine. Its state and operations
// grow concern by concern (shops/, engine/, guards/); this file holds the core they share.
#include <memory>
#include <optional>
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

  std::weak_ptr<AppDelegate> app;
};

}  // namespace orv
