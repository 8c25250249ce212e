// The stand-in's content-publishing side: the publishing window's reply ("api/native/pubtabs"),
// adding an account ("api/native/pubaccount"), the accounts' login reports, and the publish
// step conversation ("api/native/publish/step") that runs the publishes a test queues.
//
// The reply is set by POST /__control/pubtabs or the scenario's "pubtabs":
//
//   {"accounts": [...], "platforms": [{"name": "抖音", "code": "douyin"}], "can_login": true,
//    "why": "", "pw_forget": ["pub-1"],
//    "account_error": "text"}   // pubaccount answers {"error": text}; null answers normally
//
// A given key replaces that key of the reply; values go to the shell as given, whatever their
// type, so a test can hand it a malformed reply. "pw_forget" is a command: answered once.
//
// POST /__control/publish {"tab": "pub-1", "title": "…", "body": "…"} queues one three-step
// publish (open the editor and fill it; press publish; read the result), "faulty": "tab",
// "unknown", "throw", "big" or "deep" one misbehaving step instead.
// Header-only and free of httplib so tests include it.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hosts.h"

namespace orvdev {

inline constexpr std::string_view pubTabsKeys[] = {"pw_forget", "accounts", "platforms", "can_login", "why"};
inline constexpr std::size_t maxRemark = 200, maxPubAccounts = 1000, maxAccountError = 1000;
// The publishing demo's pages on every content host, and its session cookie (the user name).
inline constexpr std::string_view pubDemoFolder = "/demo/pub/", pubDemoHome = "/demo/pub/home.html",
                                  pubDemoEditor = "/demo/pub/editor.html", pubDemoLogin = "/demo/pub/login.html",
                                  pubDemoLogout = "/demo/pub/logout", pubSessionCookie = "pub_session";
inline constexpr std::size_t maxPubUser = 100;

// The name a content platform goes by on its demo pages, by its code.
inline std::string_view contentPlatformName(std::string_view code) {
  if (code == "douyin") return "抖音";
  if (code == "xiaohongshu") return "小红书";
  if (code == "shipinhao") return "视频号";
  if (code == "toutiao") return "头条号";
  if (code == "weibo") return "微博";
  return code;
}

// Checks a control object; answers an error text, empty when it is fine.
inline std::string pubTabsControlError(const nlohmann::json& j) {
  if (!j.is_object()) return "expected an object with keys of the publishing reply (and \"account_error\")";
  for (const auto& [k, v] : j.items()) {
    if (k == "account_error") {
      if (!v.is_null() && (!v.is_string() || v.get<std::string>().size() > maxAccountError))
        return "account_error: expected a text of at most 1000 bytes, or null";
    } else if (std::find(std::begin(pubTabsKeys), std::end(pubTabsKeys), k) == std::end(pubTabsKeys)) {
      return "unknown key " + nlohmann::json(k).dump() +
             " (known: pw_forget, accounts, platforms, can_login, why, account_error)";
    }
  }
  return {};
}

// A fresh random (version 4) UUID in lower case, 8-4-4-4-12.
inline std::string randomUuid(std::mt19937_64& rng) {
  static const char digits[] = "0123456789abcdef";
  unsigned char b[16];
  for (auto& c : b) c = static_cast<unsigned char>(rng() & 0xff);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

class PubTabs {
public:
  // Applies a control object already checked by pubTabsControlError.
  void apply(const nlohmann::json& j) {
    std::lock_guard lock(mu_);
    for (const auto& [k, v] : j.items()) {
      if (k == "account_error") accountError_ = v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
      else reply_[k] = v;
    }
  }

  // The reply for the shell. Forgetting passwords is a command: it goes out once.
  nlohmann::json take() {
    std::lock_guard lock(mu_);
    nlohmann::json out = reply_;
    reply_["pw_forget"] = nlohmann::json::array();
    return out;
  }

  // POST api/native/pubaccount: {"platform": code, "remark": text}. Answers {"tab": key} or
  // {"error": why}.
  nlohmann::json addAccount(const std::string& body) {
    using nlohmann::json;
    const json j = json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("platform") || !j["platform"].is_string() ||
        (j.contains("remark") && !j["remark"].is_string()))
      return {{"error", "接入请求不对：需要平台代码和备注名"}};
    const std::string code = j["platform"].get<std::string>();
    const std::string remark = j.value("remark", "");
    if (remark.size() > maxRemark) return {{"error", "备注名太长了，请短一点"}};

    std::lock_guard lock(mu_);
    if (accountError_) return {{"error", *accountError_}};
    if (!(reply_["can_login"].is_boolean() && reply_["can_login"].get<bool>())) {
      const std::string why = reply_["why"].is_string() ? reply_["why"].get<std::string>() : "";
      return {{"error", why.empty() ? "这台电脑现在不能接入内容账号" : why}};
    }
    const json* platform = nullptr;
    if (reply_["platforms"].is_array())
      for (const auto& p : reply_["platforms"])
        if (p.is_object() && p.contains("code") && p["code"] == code) platform = &p;
    if (!platform) return {{"error", "这个平台现在不能接入"}};
    const std::string_view host = contentHostFor(code);
    if (host.empty()) return {{"error", "这个平台还没有演示后台"}};

    json& accounts = reply_["accounts"];
    if (!accounts.is_array()) accounts = json::array();
    if (accounts.size() >= maxPubAccounts) return {{"error", "账号太多了，先移除一些"}};
    std::string key;
    do key = "pub-" + std::to_string(++counter_);
    while (std::any_of(accounts.begin(), accounts.end(),
                       [&](const json& a) { return a.is_object() && a.contains("key") && a["key"] == key; }));
    const json name = platform->contains("name") && (*platform)["name"].is_string() ? (*platform)["name"] : json(code);
    json account = {{"key", key},
                    {"platform", code},
                    {"platform_name", name},
                    {"name", remark.empty() ? key : remark},
                    {"state", "need"},
                    {"url", "https://" + std::string(host) + std::string(pubDemoHome)},
                    {"store", randomUuid(rng_)}};
    accounts.push_back(account);
    added_.push_back(std::move(account));
    return {{"tab", key}};
  }

  // The shell's login report for a publishing account: its state shows in the next reply.
  void loginReported(const std::string& key, const std::string& state) {
    if (key.rfind("pub-", 0) != 0) return;
    std::lock_guard lock(mu_);
    if (!reply_["accounts"].is_array()) return;
    for (auto& a : reply_["accounts"])
      if (a.is_object() && a.contains("key") && a["key"] == key) a["state"] = state;
  }

  // The demo host of an account: the one its "url" names, else its platform's; the first
  // content platform's for an account nobody listed.
  std::string hostOf(const std::string& key) const {
    std::lock_guard lock(mu_);
    if (reply_["accounts"].is_array())
      for (const auto& a : reply_["accounts"]) {
        if (!a.is_object() || !a.contains("key") || a["key"] != key) continue;
        if (a.contains("url") && a["url"].is_string()) {
          const std::string url = a["url"].get<std::string>();
          if (url.rfind("https://", 0) == 0) {
            const std::string host = lowerAscii(url.substr(8, url.find_first_of("/?#:", 8) - 8));
            if (const PlatformHost* p = findPlatformHost(host); p && !p->pub.empty()) return host;
          }
        }
        if (a.contains("platform") && a["platform"].is_string())
          if (auto host = contentHostFor(a["platform"].get<std::string>()); !host.empty()) return std::string(host);
      }
    return std::string(contentHostFor("douyin"));
  }

  nlohmann::json snapshot() const {
    std::lock_guard lock(mu_);
    return {{"reply", reply_},
            {"account_error", accountError_ ? nlohmann::json(*accountError_) : nlohmann::json()},
            {"added", added_}};
  }

private:
  mutable std::mutex mu_;
  // What the service answers when nothing is set: no accounts, nothing may be added.
  nlohmann::json reply_ = {{"pw_forget", nlohmann::json::array()}, {"accounts", nlohmann::json::array()},
                           {"platforms", nlohmann::json::array()}, {"can_login", false}, {"why", ""}};
  std::optional<std::string> accountError_;
  nlohmann::json added_ = nlohmann::json::array();
  unsigned counter_ = 0;
  std::mt19937_64 rng_{std::random_device{}()};
};

// ---- the publish step conversation ------------------------------------------------------------

inline constexpr std::string_view faultyKinds[] = {"tab", "unknown", "throw", "big", "deep"};
inline constexpr std::size_t maxQueuedPublishes = 100, maxPublishText = 64 * 1024;
// What a report keeps of a long text, and how deep a report may nest before it is kept unread.
inline constexpr std::size_t keptReportText = 64 * 1024, maxReportDepth = 64;

// Checks a queued publish; answers an error text, empty when it is fine.
inline std::string publishControlError(const nlohmann::json& j) {
  if (!j.is_object()) return "expected an object {\"tab\", \"title\", \"body\"} (and \"faulty\")";
  std::string faulty;
  for (const auto& [k, v] : j.items()) {
    if (k == "faulty") {
      if (!v.is_string() ||
          std::find(std::begin(faultyKinds), std::end(faultyKinds), v.get<std::string>()) == std::end(faultyKinds))
        return "faulty: expected \"tab\", \"unknown\", \"throw\", \"big\" or \"deep\"";
      faulty = v.get<std::string>();
    } else if (k == "tab") {
      if (!v.is_string() || v.get<std::string>().empty() || v.get<std::string>().size() > 100)
        return "tab: expected an account key of 1 to 100 bytes";
      for (unsigned char c : v.get<std::string>())
        if (c < ' ' || c == 127) return "tab: expected an account key without control characters";
    } else if (k == "title" || k == "body") {
      if (!v.is_string() || v.get<std::string>().size() > maxPublishText)
        return k + ": expected a text of at most 64 KiB";
    } else {
      return "unknown key " + nlohmann::json(k).dump() + " (known: tab, title, body, faulty)";
    }
  }
  if (!j.contains("tab") && faulty != "tab" && faulty != "unknown") return "tab: expected the account key";
  return {};
}

// How deep a JSON text nests, counted without parsing it; stops counting past `limit`.
inline std::size_t jsonDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Valid UTF-8 up to `bytes` at most, cut at a character boundary.
inline std::string cutText(const std::string& s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xc0) == 0x80) --end;
  return s.substr(0, end);
}

// A JSON literal that can stand in a script: every character beyond ASCII escaped.
inline std::string scriptLiteral(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

namespace publishscripts {

// Fills the editor's title and body as a user would, and answers what it did.
inline std::string fill(const std::string& title, const std::string& body) {
  return "(function () {\n  var title = " + scriptLiteral(title) + ", body = " + scriptLiteral(body) + R"js(;
  var t = document.querySelector('#title'), b = document.querySelector('#body');
  if (!t || !b) return JSON.stringify({filled: false, url: location.href});
  [[t, title], [b, body]].forEach(function (pair) {
    pair[0].focus();
    pair[0].value = pair[1];
    pair[0].dispatchEvent(new Event('input', {bubbles: true}));
    pair[0].dispatchEvent(new Event('change', {bubbles: true}));
  });
  return JSON.stringify({filled: true, title: t.value, body_length: b.value.length});
})())js";
}

// Presses publish, carrying the result of the step before.
inline std::string press(const std::string& previous) {
  return "(function () {\n  var previous = " + scriptLiteral(previous) + R"js(;
  var button = document.querySelector('#publish');
  if (!button) return JSON.stringify({pressed: false, previous: previous});
  button.click();
  return JSON.stringify({pressed: true, previous: previous});
})())js";
}

// Reads the published title off the result page, carrying the result of the step before.
inline std::string read(const std::string& previous) {
  return "(function () {\n  var previous = " + scriptLiteral(previous) + R"js(;
  var shown = document.querySelector('#result-title');
  return JSON.stringify({result_title: shown ? shown.textContent : null, title: document.title,
                         previous: previous});
})())js";
}

inline constexpr std::string_view throws = "(function () { throw new Error('演示：发布脚本出错'); })()";
inline constexpr std::string_view big = "(function () { return 'x'.repeat(50 * 1024 * 1024); })()";
inline constexpr std::string_view deep =
    "(function () { var v = []; for (var i = 0; i < 1000000; i++) v = [v]; return v; })()";

}  // namespace publishscripts

class PublishRun {
public:
  // The demo host of an account key.
  using HostOf = std::function<std::string(const std::string& tab)>;

  // Queues a publish already checked by publishControlError; an error text when the queue is full.
  std::string queue(const nlohmann::json& j) {
    std::lock_guard lock(mu_);
    if (queue_.size() >= maxQueuedPublishes) return "at most 100 publishes wait at a time";
    queue_.push_back({j.value("tab", ""), j.value("title", ""), j.value("body", ""), j.value("faulty", "")});
    return {};
  }

  // POST api/native/publish/step: an idle poll or the report of the step before. Answers the
  // next step or {"done": true}.
  nlohmann::json step(const std::string& body, const HostOf& hostOf) {
    using nlohmann::json;
    const json report = readReport(body);
    std::lock_guard lock(mu_);
    const bool idle = report.is_object() && report.contains("idle") && report["idle"] == true;
    if (idle) {
      // The shell polls idly only when it holds no conversation: the one in progress is over.
      if (current_) finish("abandoned");
      if (queue_.empty()) return done();
      current_ = queue_.front();
      queue_.pop_front();
      current_->step = 1;
      return sent(first(hostOf));
    }
    reports_.push_back(report);
    if (!current_) return done();
    const bool readable = report.is_object() && report.contains("tab") && report["tab"].is_string();
    if (!current_->faulty.empty()) {
      finish("reported");
      return done();
    }
    if (!readable || report["tab"] != current_->tab) {
      finish("abandoned");
      return done();
    }
    const std::string previous = report.contains("result") && report["result"].is_string()
                                     ? cutText(report["result"].get<std::string>(), keptReportText)
                                     : std::string();
    if (current_->step == 3) {
      finish("published");
      return done();
    }
    ++current_->step;
    if (current_->step == 2)
      return sent({{"tab", current_->tab}, {"delay", 0}, {"js", publishscripts::press(previous)}});
    return sent({{"tab", current_->tab}, {"delay", 2}, {"js", publishscripts::read(previous)}});
  }

  nlohmann::json snapshot() const {
    using nlohmann::json;
    std::lock_guard lock(mu_);
    json queued = json::array();
    for (const auto& p : queue_) queued.push_back(describe(p));
    json current;
    if (current_) {
      current = describe(*current_);
      current["step"] = current_->step;
    }
    return {{"queued", queued}, {"current", current}, {"reports", reports_}, {"sent", sent_}, {"finished", finished_}};
  }

private:
  struct Publish {
    std::string tab, title, body, faulty;
    int step = 0;
  };

  static nlohmann::json done() { return {{"done", true}}; }

  static nlohmann::json describe(const Publish& p) {
    return {{"tab", p.tab}, {"title", p.title}, {"body", p.body}, {"faulty", p.faulty}};
  }

  // A report as the shell sent it, with its long texts cut; a body that is no JSON, or nests
  // deeper than a report ever does, is kept as the start of its text.
  static nlohmann::json readReport(const std::string& body) {
    using nlohmann::json;
    auto unread = [&](const char* why) {
      return json{{"unread", why}, {"bytes", body.size()}, {"head", cutText(body, 1024)}};
    };
    if (jsonDepth(body, maxReportDepth) > maxReportDepth) return unread("nested too deep");
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) return unread("not JSON");
    if (!j.is_object()) return j.dump().size() > keptReportText ? unread("too large") : j;
    json kept = json::object();
    for (auto& [k, v] : j.items()) {
      if (v.is_string() && v.get_ref<const std::string&>().size() > keptReportText) {
        kept[k + "_bytes"] = v.get_ref<const std::string&>().size();
        kept[k] = cutText(v.get_ref<const std::string&>(), keptReportText);
      } else if (v.is_structured() && v.dump().size() > keptReportText) {
        kept[k] = json{{"cut", true}};
      } else {
        kept[k] = std::move(v);
      }
    }
    return kept;
  }

  nlohmann::json first(const HostOf& hostOf) {
    const Publish& p = *current_;
    const std::string& f = p.faulty;
    if (f == "tab" || f == "unknown") {
      const std::string tab = f == "tab" ? "shop-" + (p.tab.rfind("pub-", 0) == 0 ? p.tab.substr(4) : std::string("1"))
                                         : std::string("pub-unknown");
      return {{"tab", tab}, {"open", "https://" + hostOf(p.tab) + std::string(pubDemoEditor)}, {"delay", 1},
              {"js", "document.title"}};
    }
    if (f == "throw") return {{"tab", p.tab}, {"delay", 0}, {"js", publishscripts::throws}};
    if (f == "big") return {{"tab", p.tab}, {"delay", 0}, {"js", publishscripts::big}};
    if (f == "deep") return {{"tab", p.tab}, {"delay", 0}, {"js", publishscripts::deep}};
    return {{"tab", p.tab},
            {"open", "https://" + hostOf(p.tab) + std::string(pubDemoEditor)},
            {"delay", 1},
            {"js", publishscripts::fill(p.title, p.body)}};
  }

  nlohmann::json sent(nlohmann::json step) {
    sent_.push_back(step);
    return step;
  }

  void finish(const char* outcome) {
    nlohmann::json f = describe(*current_);
    f["steps"] = current_->step;
    f["outcome"] = outcome;
    finished_.push_back(std::move(f));
    current_.reset();
  }

  mutable std::mutex mu_;
  std::deque<Publish> queue_;
  std::optional<Publish> current_;
  nlohmann::json reports_ = nlohmann::json::array(), sent_ = nlohmann::json::array(),
                 finished_ = nlohmann::json::array();
};

}  // namespace orvdev
