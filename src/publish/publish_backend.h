#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/service_link.h"

namespace orv {

// The content-publishing accounts and the runner of the service's publish steps.
class PublishBackend {
public:
  explicit PublishBackend(std::weak_ptr<ServiceLink> link) : link(std::move(link)) {}

  // The native-API call; none at once once the service link is gone.
  void request(std::string_view path, std::string_view method = "GET",
               std::optional<Json> body = std::nullopt, ReplyHandler done = nullptr);
  void startRunner();
  // Shows the publishing window, on the account `key` when one is given.
  void show(std::optional<std::string> key = std::nullopt);

  std::weak_ptr<ServiceLink> link;
};

}  // namespace orv
