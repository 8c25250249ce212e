// A demo back office for the shell's password vault. Once a test sets the
// password (POST /__control/vault), https://shop.jd.com needs a session, and
// its login page holds the account and password fields in a frame from
// another host (passport.jd.com), as many real login pages do. The frame
// posts the pair to the stand-in; the right pair issues a session and the
// frame asks the top page to move on to the back office. With "captcha" on,
// the frame also shows a slider that has to be dragged first. Every press of
// the login button (each submission) is counted per login page served, so a
// test can tell whether the shell pressed once, twice or not at all.
// Header-only and free of httplib so tests can include it.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvdev {

inline constexpr std::string_view vaultHost = "shop.jd.com";  // login page and back office
inline constexpr std::string_view vaultLoginPath = "/vault/login";
inline constexpr std::string_view vaultHomePath = "/home";
inline constexpr std::string_view vaultFrameHost = "passport.jd.com";
inline constexpr std::string_view vaultFramePath = "/vault/frame";
inline constexpr std::string_view vaultSubmitPath = "/vault/submit";
inline constexpr std::string_view vaultCookie = "vault_sid";
inline constexpr std::string_view vaultCookieDomain = "jd.com";
inline constexpr std::string_view vaultDemoAccount = "demo-merchant";
inline constexpr std::size_t maxVaultText = 200;
// Login pages counted one by one; later ones are only in the total.
inline constexpr std::size_t maxVaultPages = 1000;

// Checks a POST to /__control/vault:
//   {"account": "demo-merchant", "password": "pw", "captcha": false}
// Every key is optional; text is 1 to 200 characters without control
// characters. Answers an error text, empty when it is fine.
inline std::string vaultControlError(const nlohmann::json& j) {
  if (!j.is_object()) return "expected an object with account, password and captcha";
  for (const auto& [key, value] : j.items()) {
    if (key == "account" || key == "password") {
      if (!value.is_string()) return key + ": expected a text";
      const std::string& s = value.get_ref<const std::string&>();
      if (s.empty() || s.size() > maxVaultText) return key + ": expected 1 to 200 characters";
      for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return key + ": control characters are not taken";
    } else if (key == "captcha") {
      if (!value.is_boolean()) return "captcha: expected true or false";
    } else {
      return key + ": unknown key (known: account, password, captcha)";
    }
  }
  return {};
}

inline int vaultHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string formDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && vaultHexValue(s[i + 1]) >= 0 && vaultHexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(vaultHexValue(s[i + 1]) * 16 + vaultHexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The fields of an application/x-www-form-urlencoded body; the first of a
// repeated name wins.
inline std::map<std::string, std::string> formFields(std::string_view body) {
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while (at <= body.size()) {
    auto end = body.find('&', at);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view pair = body.substr(at, end - at);
    const auto eq = pair.find('=');
    const std::string name = formDecoded(pair.substr(0, eq));
    if (!name.empty())
      out.emplace(name, eq == std::string_view::npos ? std::string() : formDecoded(pair.substr(eq + 1)));
    at = end + 1;
  }
  return out;
}

// The body as the request log keeps it: the value of `field` replaced, so
// that no password reaches the log file.
inline std::string withFieldHidden(std::string_view body, std::string_view field) {
  std::string out;
  std::size_t at = 0;
  while (at <= body.size()) {
    auto end = body.find('&', at);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view pair = body.substr(at, end - at);
    const auto eq = pair.find('=');
    if (!out.empty() || at > 0) out += '&';
    if (formDecoded(pair.substr(0, eq)) == field)
      out += std::string(pair.substr(0, eq)) + "=(hidden)";
    else
      out += pair;
    at = end + 1;
  }
  return out;
}

class VaultDemo {
public:
  enum class Outcome { Accepted, Wrong, NeedSlider, Off };

  // Applies a control object already checked by vaultControlError; the counts
  // start again from nothing.
  void apply(const nlohmann::json& j) {
    std::lock_guard lock(mu_);
    if (j.contains("account")) account_ = j["account"].get<std::string>();
    if (j.contains("password")) password_ = j["password"].get<std::string>();
    if (j.contains("captcha")) captcha_ = j["captcha"].get<bool>();
    pages_.clear();
    served_ = presses_ = unmatched_ = logins_ = 0;
  }

  // Whether the demo is on: a password has been set.
  bool armed() const {
    std::lock_guard lock(mu_);
    return !password_.empty();
  }
  bool captcha() const {
    std::lock_guard lock(mu_);
    return captcha_;
  }

  // A login page is being served: its number, for the presses made on it.
  int newPage() {
    std::lock_guard lock(mu_);
    ++served_;
    if (pages_.size() < maxVaultPages) pages_.push_back(0);
    return served_;
  }

  // One press of the login button on page `page` (as the form says; anything
  // else counts as a press on no page).
  Outcome submit(std::string_view page, const std::string& account, const std::string& password, bool slider) {
    std::lock_guard lock(mu_);
    ++presses_;
    const int n = pageNumber(page);
    if (n > 0 && static_cast<std::size_t>(n) <= pages_.size())
      ++pages_[static_cast<std::size_t>(n) - 1];
    else
      ++unmatched_;
    if (password_.empty()) return Outcome::Off;
    if (captcha_ && !slider) return Outcome::NeedSlider;
    if (!sameText(account, account_) || !sameText(password, password_)) return Outcome::Wrong;
    ++logins_;
    return Outcome::Accepted;
  }

  std::string issue() {
    std::lock_guard lock(mu_);
    std::string token = "vault-";
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) token += digits[rng_() % 16];
    tokens_.insert(token);
    return token;
  }

  bool knows(const std::string& token) const {
    std::lock_guard lock(mu_);
    return tokens_.count(token) > 0;
  }

  // The control reply. The password is never shown.
  nlohmann::json snapshot() const {
    std::lock_guard lock(mu_);
    nlohmann::json pages = nlohmann::json::array();
    for (std::size_t i = 0; i < pages_.size(); ++i)
      pages.push_back({{"page", static_cast<int>(i) + 1}, {"presses", pages_[i]}});
    return {{"armed", !password_.empty()}, {"account", account_}, {"captcha", captcha_},
            {"presses", presses_},         {"pages", pages},      {"unmatched", unmatched_},
            {"logins", logins_}};
  }

private:
  static int pageNumber(std::string_view s) {
    if (s.empty() || s.size() > 9) return 0;
    int n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + (c - '0');
    }
    return n;
  }
  // Compares without stopping at the first difference.
  static bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
  }

  mutable std::mutex mu_;
  std::string account_{vaultDemoAccount};
  std::string password_;
  bool captcha_ = false;
  int served_ = 0;
  std::vector<int> pages_;  // presses on page 1, 2, ...
  int presses_ = 0, unmatched_ = 0, logins_ = 0;
  std::set<std::string> tokens_;
  std::mt19937_64 rng_{std::random_device{}()};
};

}  // namespace orvdev
