// Scenarios: what the stand-in answers, per path. A scenario is a JSON file
//
//   {"replies": {"api/native/status": {"json": {...}},
//                "api/native/monitor/plan": {"sequence": [{...}, {...}], "loop": true},
//                "http://fxg.jinritemai.com/login": {"page": "demo/login.html"}},
//    "logins": {"dy": {"session": "known-token"}},
//    "native": {"upload_files": {"fxg": ["/tmp/a.png"]}, "offline": "never"},
//    "shoptabs": {"tabs": [...], "labels": {...}},
//    "pubtabs": {"accounts": [...], "platforms": [...], "can_login": true},
//    "tooltabs": {"service": [...], "listing": [...]},
//    "tool": {"recorder": "demo"}}
//
// A reply rule may set "status", one of "json" / "body" / "page" / "drop",
// "content_type", "headers" and "delay" (seconds). A path without a rule gets
// the built-in reply. Header-only and free of httplib so tests include it.
#pragma once

#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts.h"
#include "logins.h"
#include "native_control.h"
#include "publishing.h"
#include "shop_tabs.h"
#include "tools.h"

namespace orvdev {

using nlohmann::json;

struct Rule {
  int status = 200;
  std::optional<json> jsonBody;
  std::optional<std::string> body;
  std::optional<std::string> page;  // a file of the page folder
  std::string contentType;          // empty: chosen from the kind of body
  std::vector<std::pair<std::string, std::string>> headers;
  double delay = 0;   // seconds before answering (or dropping)
  bool drop = false;  // close the connection without a reply
};

struct Entry {
  std::vector<Rule> steps;  // one per request; the last one repeats unless `loop`
  bool loop = false;
};

struct Scenario {
  std::map<std::string, Entry> replies;
  nlohmann::json logins;  // a login control object (logins.h), applied when the scenario is taken
  nlohmann::json native;  // a native control object (native_control.h), likewise
  nlohmann::json shopTabs;  // a shop-tabs control object (shop_tabs.h), likewise
  nlohmann::json pubTabs;   // a publishing control object (publishing.h), likewise
  nlohmann::json toolTabs;  // the tool windows' rows (tools.h), likewise
  nlohmann::json tool;      // the recorder (tools.h), likewise
  json source = json::object();
};

struct ParsedScenario {
  std::optional<Scenario> scenario;
  std::string error;
};

inline constexpr double maxDelaySeconds = 600;

// A page name is a plain relative path below the page folder.
inline bool isSafeRelativePath(std::string_view p) {
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string_view::npos ||
      p.find('\0') != std::string_view::npos)
    return false;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view seg = p.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}

// "http://host/path" or "https://host/path" with a platform host: the key of
// a proxied page. Answers
// the normalised key, or an error text.
inline std::pair<std::string, std::string> normaliseReplyKey(const std::string& key) {
  for (const std::string scheme : {"http://", "https://"}) {
    if (lowerAscii(key.substr(0, scheme.size())) != scheme) continue;
    const std::string rest = key.substr(scheme.size());
    const auto slash = rest.find('/');
    const std::string host = lowerAscii(rest.substr(0, slash));
    if (!findPlatformHost(host))
      return {{}, "\"" + host + "\" is not one of the platform hosts the stand-in serves"};
    return {scheme + host + (slash == std::string::npos ? "/" : rest.substr(slash)), {}};
  }
  if (key.find("://") != std::string::npos)
    return {{}, "only http:// and https:// platform addresses can be scripted"};
  std::string k = key;
  while (!k.empty() && k.front() == '/') k.erase(k.begin());
  if (k.empty()) k = "/";  // the service UI itself
  for (char c : k)
    if (static_cast<unsigned char>(c) <= ' ') return {{}, "paths cannot hold spaces or control characters"};
  return {k, {}};
}

namespace detail {

inline std::string quoted(const std::string& s) { return json(s).dump(); }

inline std::optional<std::string> parseRule(const json& j, const std::string& where, Rule& r) {
  if (!j.is_object()) return where + ": a reply rule must be a JSON object";
  int kinds = 0;
  for (const auto& [k, v] : j.items()) {
    const std::string at = where + "." + k;
    if (k == "status") {
      if (!v.is_number_integer() || v.get<long long>() < 100 || v.get<long long>() > 599)
        return at + ": expected an HTTP status code from 100 to 599";
      r.status = v.get<int>();
    } else if (k == "json") {
      r.jsonBody = v;
      ++kinds;
    } else if (k == "body") {
      if (!v.is_string()) return at + ": expected a text (use \"json\" for JSON replies)";
      r.body = v.get<std::string>();
      ++kinds;
    } else if (k == "page") {
      if (!v.is_string() || !isSafeRelativePath(v.get<std::string>()))
        return at + ": expected a file name inside the page folder, such as \"demo/login.html\"";
      r.page = v.get<std::string>();
      ++kinds;
    } else if (k == "drop") {
      if (!v.is_boolean()) return at + ": expected true or false";
      r.drop = v.get<bool>();
      if (r.drop) ++kinds;
    } else if (k == "content_type") {
      if (!v.is_string() || v.get<std::string>().find_first_of("\r\n") != std::string::npos)
        return at + ": expected a one-line text";
      r.contentType = v.get<std::string>();
    } else if (k == "headers") {
      if (!v.is_object()) return at + ": expected an object of header names to texts";
      for (const auto& [name, value] : v.items()) {
        bool badName = name.empty();
        for (char c : name)
          if (static_cast<unsigned char>(c) <= ' ' || c == ':' || c == 127) badName = true;
        if (badName) return at + ": bad header name " + quoted(name);
        if (!value.is_string() || value.get<std::string>().find_first_of("\r\n") != std::string::npos)
          return at + "." + name + ": expected a one-line text";
        r.headers.emplace_back(name, value.get<std::string>());
      }
    } else if (k == "delay") {
      if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 ||
          v.get<double>() > maxDelaySeconds)
        return at + ": expected a number of seconds from 0 to 600";
      r.delay = v.get<double>();
    } else {
      return at + ": unknown key (known: status, json, body, page, drop, content_type, headers, delay)";
    }
  }
  if (kinds > 1) return where + ": give only one of json, body, page and drop";
  return std::nullopt;
}

}  // namespace detail

inline ParsedScenario parseScenario(const json& j) {
  auto fail = [](std::string e) { return ParsedScenario{std::nullopt, "scenario: " + std::move(e)}; };
  if (!j.is_object()) return fail("the top level must be a JSON object");
  Scenario s;
  s.source = j;
  for (const auto& [k, v] : j.items()) {
    if (k == "comment") continue;
    if (k == "logins") {
      if (std::string e = loginControlError(v); !e.empty()) return fail("logins: " + e);
      s.logins = v;
      continue;
    }
    if (k == "native") {
      if (std::string e = nativeControlError(v); !e.empty()) return fail("native: " + e);
      s.native = v;
      continue;
    }
    // The shop-tabs reply and its reports.
    if (k == "shoptabs") {
      if (std::string e = shopTabsControlError(v); !e.empty()) return fail("shoptabs: " + e);
      s.shopTabs = v;
      continue;
    }
    // The publishing window's reply.
    if (k == "pubtabs") {
      if (std::string e = pubTabsControlError(v); !e.empty()) return fail("pubtabs: " + e);
      s.pubTabs = v;
      continue;
    }
    // The tool windows' rows and their recorder.
    if (k == "tooltabs") {
      if (std::string e = toolTabsControlError(v); !e.empty()) return fail("tooltabs: " + e);
      s.toolTabs = v;
      continue;
    }
    if (k == "tool") {
      if (std::string e = toolControlError(v); !e.empty()) return fail("tool: " + e);
      s.tool = v;
      continue;
    }
    if (k != "replies")
      return fail("unknown top-level key " + detail::quoted(k) +
                  " (known: replies, logins, native, shoptabs, pubtabs, tooltabs, tool, comment)");
    if (!v.is_object()) return fail("replies: expected an object of paths to reply rules");
  }
  const json replies = j.value("replies", json::object());
  for (const auto& [rawKey, v] : replies.items()) {
    const std::string where = "replies." + detail::quoted(rawKey);
    auto [key, keyError] = normaliseReplyKey(rawKey);
    if (!keyError.empty()) return fail(where + ": " + keyError);
    if (s.replies.count(key)) return fail(where + ": the same path is given twice");
    Entry e;
    if (v.is_object() && v.contains("sequence")) {
      for (const auto& [k2, v2] : v.items()) {
        if (k2 == "sequence") continue;
        if (k2 != "loop") return fail(where + "." + k2 + ": a sequence takes only \"sequence\" and \"loop\"");
        if (!v2.is_boolean()) return fail(where + ".loop: expected true or false");
        e.loop = v2.get<bool>();
      }
      const json& seq = v["sequence"];
      if (!seq.is_array() || seq.empty()) return fail(where + ".sequence: expected a non-empty list of reply rules");
      for (std::size_t i = 0; i < seq.size(); ++i) {
        Rule r;
        if (auto err = detail::parseRule(seq[i], where + ".sequence[" + std::to_string(i) + "]", r))
          return fail(*err);
        e.steps.push_back(std::move(r));
      }
    } else {
      Rule r;
      if (auto err = detail::parseRule(v, where, r)) return fail(*err);
      e.steps.push_back(std::move(r));
    }
    s.replies.emplace(key, std::move(e));
  }
  return {std::move(s), {}};
}

inline ParsedScenario parseScenarioText(const std::string& text) {
  json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    // Parse once more for the position of the fault.
    try {
      const json again = json::parse(text);
      (void)again;
    } catch (const json::parse_error& e) {
      return {std::nullopt, std::string("scenario: not valid JSON: ") + e.what()};
    }
    return {std::nullopt, "scenario: not valid JSON"};
  }
  return parseScenario(j);
}

// Replaces "{{base}}" in every text of a reply with the stand-in's own address
// (no trailing slash), so scenarios can point the shell at the demo pages.
inline std::string expand(std::string s, const std::string& base) {
  static const std::string baseMark = "{{base}}";
  for (std::size_t at = s.find(baseMark); at != std::string::npos; at = s.find(baseMark, at + base.size()))
    s.replace(at, baseMark.size(), base);
  return s;
}

inline json expand(const json& j, const std::string& base) {
  if (j.is_string()) return expand(j.get<std::string>(), base);
  if (j.is_array() || j.is_object()) {
    json out = j;
    for (auto& [k, v] : out.items()) v = expand(v, base);
    return out;
  }
  return j;
}

// The scenario in force and how far each sequence has got. Shared by the
// server's worker threads.
class ScenarioState {
public:
  void replace(Scenario s) {
    std::lock_guard lock(mu_);
    scenario_ = std::move(s);
    used_.clear();
  }

  json source() const {
    std::lock_guard lock(mu_);
    return scenario_.source;
  }

  // The rule for a request: the key with its query first, then without.
  std::optional<Rule> next(const std::string& withQuery, const std::string& bare) {
    std::lock_guard lock(mu_);
    for (const std::string* key : {&withQuery, &bare}) {
      auto it = scenario_.replies.find(*key);
      if (it == scenario_.replies.end()) continue;
      const Entry& e = it->second;
      std::size_t& n = used_[*key];
      const std::size_t i = e.loop ? n % e.steps.size() : std::min(n, e.steps.size() - 1);
      ++n;
      return e.steps[i];
    }
    return std::nullopt;
  }

private:
  mutable std::mutex mu_;
  Scenario scenario_;
  std::map<std::string, std::size_t> used_;
};

}  // namespace orvdev
