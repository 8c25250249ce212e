// Logins on the demo platforms. Over https the stand-in's back offices behave
// like the real ones: a page of the back office needs a session cookie that
// the stand-in issued (on its login page) or was told about, and without one
// it sends the browser to the login page. The book also keeps, per site key,
// the login state the service knows (what the back offices saw and what the
// shell reported), which is what the logins reply lists.
// Header-only and free of httplib so tests can include it.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hosts.h"

namespace orvdev {

struct LoginPlatform {
  std::string_view id;    // platform id of the shell's catalogue
  std::string_view site;  // site key the logins reply reports it under
  std::string_view domain;  // the session cookies hold for it and every name below
  std::string_view loginHost, loginPath;
  std::string_view homeHost, homePath;
  std::string_view guardHost, guardPrefix;  // pages that need a session
  std::string_view page;                    // the login page, a file of the page folder
  // The first one carries the session; the rest come and go with it.
  std::array<std::string_view, 5> cookies;
};

inline constexpr std::array loginPlatforms{
    LoginPlatform{"dy", "fxg", "jinritemai.com", "fxg.jinritemai.com", "/login/common", "fxg.jinritemai.com",
                  "/ffa/mshop/homepage/index", "fxg.jinritemai.com", "/ffa/", "demo/passport.html",
                  {"sessionid", "sessionid_ss", "sid_tt", "sid_guard", "uid_tt"}},
    LoginPlatform{"tb", "tb", "taobao.com", "login.taobao.com", "/member/login.jhtml", "myseller.taobao.com",
                  "/home.htm", "myseller.taobao.com", "/", "demo/tb-login.html",
                  {"cookie2", "_tb_token_", "sgcookie", "", ""}},
};

// The path of the back-office pages' session check (see demo/session.js).
inline constexpr std::string_view sessionCheckPath = "/__session";

inline const LoginPlatform* loginPlatform(std::string_view id) {
  for (const auto& p : loginPlatforms)
    if (p.id == id) return &p;
  return nullptr;
}
inline const LoginPlatform* loginPlatformForLoginHost(std::string_view host) {
  for (const auto& p : loginPlatforms)
    if (p.loginHost == host) return &p;
  return nullptr;
}
inline const LoginPlatform* loginPlatformForGuardHost(std::string_view host) {
  for (const auto& p : loginPlatforms)
    if (p.guardHost == host) return &p;
  return nullptr;
}

// The value of cookie `name` in a Cookie header; none when absent.
inline std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  std::size_t at = 0;
  while (at < header.size()) {
    auto end = header.find(';', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = header.substr(at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    at = end + 1;
  }
  return std::nullopt;
}

// A session token can stand in a cookie and a log line unquoted.
inline bool isValidToken(std::string_view t) {
  if (t.empty() || t.size() > 200) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
          c == '.'))
      return false;
  return true;
}

// The Set-Cookie values of a fresh session. Secure only where the browser
// takes it: a Secure cookie sent over plain http is dropped.
inline std::vector<std::string> sessionCookies(const LoginPlatform& p, const std::string& token, bool https) {
  const std::string attrs = "; Domain=." + std::string(p.domain) + "; Path=/; Max-Age=2592000" +
                            (https ? "; Secure; HttpOnly; SameSite=None" : "; HttpOnly");
  std::vector<std::string> out;
  for (std::string_view name : p.cookies) {
    if (name.empty()) continue;
    std::string value = token;
    if (name == "sid_guard") value += "%7C1700000000%7C2592000";
    if (name == "uid_tt") value = "uid-" + token;
    out.push_back(std::string(name) + "=" + value + attrs);
  }
  return out;
}

// Set-Cookie values that make the browser forget the session at once.
inline std::vector<std::string> clearingCookies(const LoginPlatform& p, bool https) {
  std::vector<std::string> out;
  for (std::string_view name : p.cookies)
    if (!name.empty())
      out.push_back(std::string(name) + "=; Domain=." + std::string(p.domain) +
                    "; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0" +
                    (https ? "; Secure; HttpOnly; SameSite=None" : "; HttpOnly"));
  return out;
}

inline std::string percentEncoded(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Where a login may send the browser on: an http or https address of a
// platform host served here; anything else (another site, user names,
// backslashes, control characters) gets `fallback`.
inline std::string safeRedirect(std::string_view target, const std::string& fallback) {
  std::string_view rest;
  std::string scheme;
  if (target.substr(0, 8) == "https://") {
    scheme = "https://";
    rest = target.substr(8);
  } else if (target.substr(0, 7) == "http://") {
    scheme = "http://";
    rest = target.substr(7);
  } else {
    return fallback;
  }
  for (char c : target)
    if (static_cast<unsigned char>(c) <= ' ' || c == 127 || c == '\\') return fallback;
  const auto end = rest.find_first_of("/?#");
  const std::string_view host = rest.substr(0, end);
  if (host.empty() || !findPlatformHost(host) || lowerAscii(host) != host) return fallback;
  std::string path = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
  if (path.front() != '/') path.insert(path.begin(), '/');
  return scheme + std::string(host) + path;
}

inline std::string loginUrl(const LoginPlatform& p, bool https, const std::string& back) {
  return std::string(https ? "https://" : "http://") + std::string(p.loginHost) + std::string(p.loginPath) +
         "?redirect=" + percentEncoded(back);
}

inline std::string homeUrl(const LoginPlatform& p, bool https) {
  return std::string(https ? "https://" : "http://") + std::string(p.homeHost) + std::string(p.homePath);
}

// Checks a login control object (the scenario's "logins", or a POST to
// /__control/logins):
//   {"dy": {"session": "tok", "auto_login": true, "drop": true, "revoke": true},
//    "sites": {"fxg": "ok"}}
// Answers an error text, empty when it is fine.
inline std::string loginControlError(const nlohmann::json& j) {
  if (!j.is_object()) return "expected an object of platform ids (and \"sites\")";
  for (const auto& [k, v] : j.items()) {
    if (k == "sites") {
      if (!v.is_object()) return "sites: expected an object of site keys to states";
      for (const auto& [key, state] : v.items())
        if (key.empty() || !state.is_string() || state.get<std::string>().empty())
          return "sites." + key + ": expected a site key and a state text such as \"ok\"";
      continue;
    }
    if (!loginPlatform(k)) {
      std::string known;
      for (const auto& p : loginPlatforms) known += (known.empty() ? "" : ", ") + std::string(p.id);
      return "unknown platform \"" + k + "\" (known: " + known + ", and sites)";
    }
    if (!v.is_object()) return k + ": expected an object";
    for (const auto& [what, value] : v.items()) {
      if (what == "session") {
        if (!value.is_string() || !isValidToken(value.get<std::string>()))
          return k + ".session: expected a token of letters, digits, '-', '_' and '.'";
      } else if (what == "auto_login" || what == "drop" || what == "revoke") {
        if (!value.is_boolean()) return k + "." + what + ": expected true or false";
      } else {
        return k + "." + what + ": unknown key (known: session, auto_login, drop, revoke)";
      }
    }
  }
  return {};
}

// What a login report of the shell tells the service: the site and its state.
struct LoginReport {
  std::string site, state;
  std::string error;  // why the body was not taken; empty when it was
};

inline constexpr std::size_t maxSiteKey = 100, maxState = 20, maxSites = 256;

// `path` is the native path without "api/native/": "monitor/login" ({"state":
// "ok"}, the Doudian back office), "sitelogin" ({"key", "state", ...}) or
// "dydrop" ({"at"}: the Doudian session dropped).
inline LoginReport readLoginReport(std::string_view path, std::string_view body) {
  using nlohmann::json;
  LoginReport r;
  const json j = json::parse(body, nullptr, false);
  if (!j.is_object()) {
    r.error = "expected a JSON object";
    return r;
  }
  auto textOf = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (path == "dydrop") {
    if (!textOf("at")) r.error = "expected \"at\": the time of the change";
    else r = {"fxg", "need", {}};
    return r;
  }
  const auto state = textOf("state");
  const auto site = path == "monitor/login" ? std::optional<std::string>("fxg") : textOf("key");
  if (!state || state->empty() || state->size() > maxState) r.error = "expected \"state\": a short text";
  else if (!site || site->empty() || site->size() > maxSiteKey) r.error = "expected \"key\": a site key";
  else r = {*site, *state, {}};
  return r;
}

class LoginBook {
public:
  enum class Verdict { Ok, Missing, Refused };

  // Applies a control object already checked by loginControlError.
  void apply(const nlohmann::json& j) {
    std::lock_guard lock(mu_);
    for (const auto& [k, v] : j.items()) {
      if (k == "sites") {
        for (const auto& [key, state] : v.items()) sites_[key] = state.get<std::string>();
        continue;
      }
      Platform& p = platforms_[k];
      // Revoke first, so one call can swap the old session for a new one.
      if (v.value("revoke", false)) p.tokens.clear();
      if (v.contains("session")) p.tokens.insert(v["session"].get<std::string>());
      if (v.contains("auto_login")) p.autoLogin = v["auto_login"].get<bool>();
      if (v.contains("drop")) p.dropArmed = v["drop"].get<bool>();
    }
  }

  // A fresh session on `p`'s login page.
  std::string issue(const LoginPlatform& p) {
    std::lock_guard lock(mu_);
    std::string token = std::string(p.id) + "-";
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) token += digits[rng_() % 16];
    platforms_[std::string(p.id)].tokens.insert(token);
    return token;
  }

  bool autoLogin(const LoginPlatform& p) const {
    std::lock_guard lock(mu_);
    auto it = platforms_.find(std::string(p.id));
    return it != platforms_.end() && it->second.autoLogin;
  }

  // A request for a page of `p`'s back office with this Cookie header. An
  // armed drop takes the session away once, whatever it was; the token stays
  // good, as when a browser loses its cookies but the site has not logged the
  // merchant out. The site's state follows what the page saw.
  Verdict check(const LoginPlatform& p, std::string_view cookieHeader) {
    std::lock_guard lock(mu_);
    Platform& state = platforms_[std::string(p.id)];
    const auto token = cookieValue(cookieHeader, p.cookies[0]);
    Verdict v = Verdict::Missing;
    if (token && !token->empty()) v = state.tokens.count(*token) ? Verdict::Ok : Verdict::Refused;
    if (v == Verdict::Ok && state.dropArmed) {
      state.dropArmed = false;
      v = Verdict::Refused;
    }
    sites_[std::string(p.site)] = v == Verdict::Ok ? "ok" : "need";
    return v;
  }

  // Keys beyond a few hundred are not taken: a client cannot grow the book without end.
  void setSite(const std::string& key, const std::string& state) {
    std::lock_guard lock(mu_);
    if (sites_.size() >= maxSites && !sites_.count(key)) return;
    sites_[key] = state;
  }

  // The logins reply's "sites": every key with a known state, in key order.
  nlohmann::json sites() const {
    std::lock_guard lock(mu_);
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [key, state] : sites_) out.push_back({{"key", key}, {"state", state}});
    return out;
  }

  nlohmann::json snapshot() const {
    std::lock_guard lock(mu_);
    nlohmann::json platforms = nlohmann::json::object();
    for (const auto& p : loginPlatforms) {
      auto it = platforms_.find(std::string(p.id));
      const Platform none;
      const Platform& s = it == platforms_.end() ? none : it->second;
      platforms[std::string(p.id)] = {{"sessions", s.tokens}, {"auto_login", s.autoLogin}, {"drop", s.dropArmed}};
    }
    return {{"platforms", platforms}, {"sites", sites_}};
  }

private:
  struct Platform {
    std::set<std::string> tokens;
    bool autoLogin = false;
    bool dropArmed = false;
  };
  mutable std::mutex mu_;
  std::map<std::string, Platform> platforms_;
  std::map<std::string, std::string> sites_;
  std::mt19937_64 rng_{std::random_device{}()};
};

}  // namespace orvdev
