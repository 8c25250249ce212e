#include "app/page_bridge.h"

#include "app/app_delegate.h"
#include "engine/shop_monitor.h"
#include "publish/publish_backend.h"
#include "service/endpoints.h"
#include "tools/tool_backend.h"
#include "util/text.h"

namespace orv {

namespace {

// A required text that must also have content.
std::optional<std::string> nonEmptyText(const Json& body, std::string_view key) {
  auto value = text(body, key);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<BridgeCommand> readKnown(const std::string& action, const Json& body) {
  using namespace bridge;
  if (action == "quit") return Quit{};
  if (action == "retry") return Retry{};
  if (action == "title") {
    if (auto title = text(body, "title")) return Title{*title};
    return std::nullopt;
  }
  if (action == "doudianLogin") return DoudianLogin{text(body, "url"), integer(body, "shop_id")};
  if (action == "monitorTick") return MonitorTick{};
  if (action == "crawl") return Crawl{};
  if (action == "openView") {
    if (auto url = text(body, "url")) return OpenView{*url};
    return std::nullopt;
  }
  if (action == "openTab") {
    if (auto key = nonEmptyText(body, "key")) return OpenTab{*key, text(body, "url")};
    return std::nullopt;
  }
  if (action == "openPublish") return OpenPublish{};
  if (action == "openPubAccount") return OpenPubAccount{text(body, "key")};
  if (action == "openTool") {
    if (auto key = nonEmptyText(body, "key"))
      return OpenTool{*key, text(body, "cat") == "listing", text(body, "url")};
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<BridgeCommand> readBridgeMessage(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto action = text(body, "action");
  if (!action) return std::nullopt;
  if (auto known = readKnown(*action, body)) return known;
  return bridge::Unknown{*action};
}

Json unknownActionReport(const std::string& action) {
  return Json{{"os", "mac"}, {"action", firstCharacters(action, 40)}};
}

void carryOut(AppDelegate& app, const BridgeCommand& command) {
  using namespace bridge;
  ShopMonitor* monitor = app.monitor.get();
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Quit>) {
          app.quitAll();
        } else if constexpr (std::is_same_v<C, Retry>) {
          app.showSplash("正在连接…", false);
          app.waitForServer();
        } else if constexpr (std::is_same_v<C, Title>) {
          if (app.window) app.window->setTitle(c.title);
        } else if constexpr (std::is_same_v<C, DoudianLogin>) {
          if (monitor) monitor->showBackend(c.url, c.shopId);
        } else if constexpr (std::is_same_v<C, MonitorTick>) {
          if (monitor) monitor->tick(true);
        } else if constexpr (std::is_same_v<C, Crawl>) {
          if (monitor) monitor->startCrawl();
        } else if constexpr (std::is_same_v<C, OpenView>) {
          if (monitor) monitor->openView(c.url);
        } else if constexpr (std::is_same_v<C, OpenTab>) {
          if (monitor) monitor->showTab(c.key, c.url);
        } else if constexpr (std::is_same_v<C, OpenPublish>) {
          app.openPublishWindow();
        } else if constexpr (std::is_same_v<C, OpenPubAccount>) {
          app.pubBackend().show(c.key);
        } else if constexpr (std::is_same_v<C, OpenTool>) {
          (c.listing ? app.lstBackend() : app.svcBackend()).show(c.key, c.url);
        } else if constexpr (std::is_same_v<C, Unknown>) {
          if (monitor) monitor->request(endpoints::unknown, "POST", unknownActionReport(c.action));
        }
      },
      command);
}

void AppDelegate::userContentController(const Json& body) {
  if (auto command = readBridgeMessage(body)) carryOut(*this, *command);
}

}  // namespace orv
