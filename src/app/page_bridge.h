#pragma once
// The page bridge: what a page of the service UI asks the shell to do through the "orv"
// message handler, read into a command and carried out on the delegate.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "util/json.h"

namespace orv {

class AppDelegate;

namespace bridge {

struct Quit {
  bool operator==(const Quit&) const = default;
};
struct Retry {
  bool operator==(const Retry&) const = default;
};
struct Title {
  std::string title;
  bool operator==(const Title&) const = default;
};
struct DoudianLogin {
  std::optional<std::string> url;
  std::optional<std::int64_t> shopId;
  bool operator==(const DoudianLogin&) const = default;
};
struct MonitorTick {
  bool operator==(const MonitorTick&) const = default;
};
struct Crawl {
  bool operator==(const Crawl&) const = default;
};
struct OpenView {
  std::string url;
  bool operator==(const OpenView&) const = default;
};
struct OpenTab {
  std::string key;
  std::optional<std::string> url;
  bool operator==(const OpenTab&) const = default;
};
struct OpenPublish {
  bool operator==(const OpenPublish&) const = default;
};
struct OpenPubAccount {
  std::optional<std::string> key;
  bool operator==(const OpenPubAccount&) const = default;
};
struct OpenTool {
  std::string key;
  bool listing = false;  // "cat" was exactly "listing"; anything else is customer service
  std::optional<std::string> url;
  bool operator==(const OpenTool&) const = default;
};
// An action the shell does not know, or one whose required fields are missing.
struct Unknown {
  std::string action;
  bool operator==(const Unknown&) const = default;
};

}  // namespace bridge

using BridgeCommand =
    std::variant<bridge::Quit, bridge::Retry, bridge::Title, bridge::DoudianLogin,
                 bridge::MonitorTick, bridge::Crawl, bridge::OpenView, bridge::OpenTab,
                 bridge::OpenPublish, bridge::OpenPubAccount, bridge::OpenTool, bridge::Unknown>;

// Reads one message body. None when the body is not an object or has no text "action": such
// messages are dropped without a trace.
std::optional<BridgeCommand> readBridgeMessage(const Json& body);

// The body reported to "api/native/unknown": the action cut to its first 40 characters.
Json unknownActionReport(const std::string& action);

// Carries a command out on the delegate and the objects it owns.
void carryOut(AppDelegate& app, const BridgeCommand& command);

}  // namespace orv
