#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/service_link.h"

namespace orv {

class AppDelegate;

// The content-publishing accounts and the runner of the service's publish steps.
class PublishBackend {
public:
  explicit PublishBackend(std::weak_ptr<AppDelegate> app) : app(std::move(app)) {}

  // Forwards to the monitor's request; none at once without a delegate or a monitor.
  void request(std::string_view path, std::string_view method = "GET",
               std::optional<Json> body = std::nullopt, ReplyHandler done = nullptr);
  void startRunner();
  // Shows the publishing window, on the account `key` when one is given.
  void show(std::optional<std::string> key = std::nullopt);

  std::weak_ptr<AppDelegate> app;
};

}  // namespace orv
