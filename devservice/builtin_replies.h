// What the stand-in answers on a native path that the scenario leaves alone:
// every key the shell reads, at a quiet value (nothing due, nothing to crawl,
// nobody logged in), so a test only scripts what it is about.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace orvdev {

// `path` without the leading slash and without the query.
inline std::optional<nlohmann::json> builtinReply(std::string_view path) {
  using nlohmann::json;
  const json ok = {{"ok", true}};
  if (path == "api/ping") return ok;
  if (path.rfind("api/native/", 0) != 0) return std::nullopt;
  const std::string_view p = path.substr(11);

  if (p == "status")
    return json{{"logged_in", false},  {"tenant", ""},         {"unread", 0},
                {"orders_today", 0},   {"gmv_today", 0.0},     {"crawl_kick", false},
                {"crawl_lanes", json::array()}, {"last_id", 0}, {"events", json::array()}};
  if (p == "monitor/plan") return json{{"due", false}, {"pages", json::array()}, {"extract", ""}};
  if (p == "monitor/ingest") return json{{"ok", true}, {"stop", false}};
  if (p == "monitor/addpage") return json{{"ok", true}, {"added", true}, {"error", ""}};
  if (p == "crawl/step" || p == "publish/step") return json{{"done", true}};
  if (p == "logins")
    return json{{"sites", json::array()}, {"connected", json::array()}, {"shop", ""},
                {"qc", ""}, {"daily_hours", json::array({12})}};
  if (p == "shop-login") return json{{"account", ""}, {"password", ""}};
  if (p == "shoptabs")
    return json{{"need_tabs", json::array()}, {"ads_hold", json::object()},
                {"pw_forget", json::array()}, {"accounts", json::object()},
                {"labels", json::object()},   {"plat_accounts", json::object()},
                {"tabs", json::array()},      {"reset", json::array()}};
  if (p == "shoppick") return json{{"name", ""}};
  if (p == "adspick") return json{{"id", ""}, {"name", ""}, {"url", ""}};
  if (p == "js/offline" || p == "recorder.js") return json{{"js", ""}};
  if (p == "upload-files") return json{{"files", json::array()}};
  if (p == "pubtabs")
    return json{{"pw_forget", json::array()}, {"accounts", json::array()},
                {"platforms", json::array()}, {"can_login", false}, {"why", ""}};
  if (p == "tooltabs") return json{{"rows", json::array()}};

  // Reports whose reply the shell ignores.
  static constexpr std::string_view reportPaths[] = {
      "caps",      "unknown",   "log",      "monitor/done", "monitor/run", "monitor/login",
      "sitelogin", "presence",  "focus",    "tabs",         "pwforgot",    "resetdone",
      "dydrop",    "adsmanual", "adstouch", "dailyopen",    "pubaccount",  "portal/step",
      "portal/event"};
  for (std::string_view r : reportPaths)
    if (p == r) return ok;
  return std::nullopt;
}

}  // namespace orvdev
