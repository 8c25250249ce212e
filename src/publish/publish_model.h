#pragma once
// The content accounts as the service lists them, and what the publishing window shows of
// them: plain data and functions, drawn by the window.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/tab_bars.h"
#include "util/json.h"
#include "util/rgba.h"

namespace orv::pub {

// The window's header strip and every one of its tabs.
inline constexpr Rgba accent{124 / 255.0, 58 / 255.0, 237 / 255.0, 1};

struct Account {
  std::string key;           // "pub-…" for the ones the step runner may use
  std::string platform;      // platform code
  std::string platformName;  // shown name; the code when the service gave none
  std::string name;          // remark name; the key when the service gave none
  std::string state;         // "ok" = logged in
  std::string url;           // back-office home page
  std::string store;         // UUID of the account's own website data store
  bool loggedIn() const { return state == "ok"; }
  bool operator==(const Account&) const = default;
};

struct Platform {
  std::string name;                 // shown in the add dialog
  std::optional<std::string> code;  // sent when adding; none when the service gave no text
  bool operator==(const Platform&) const = default;
};

// A reply of "api/native/pubtabs"; none for anything but an object. Elements that are not
// objects are left out, texts that are not texts count as absent.
struct Status {
  std::vector<std::string> forget;
  std::vector<Account> accounts;
  std::vector<Platform> platforms;
  bool canLogin = false;
  std::string why;
};
std::optional<Status> readStatus(const Json& reply);
Account readAccount(const Json& obj);

const Account* find(const std::vector<Account>& accounts, const std::string& key);

// Platforms with accounts, in the order their first account comes: (code, shown name).
std::vector<std::pair<std::string, std::string>> platformsInUse(const std::vector<Account>& accounts);

// The platform the account bar shows: `currentPlat` while it has accounts, else the current
// account's platform, else the first platform in use, else "".
std::string shownPlatform(const std::vector<Account>& accounts, const std::string& currentPlat,
                          const std::string& current);

// The one-line state beside the account bar.
std::string stateLine(const std::vector<Account>& accounts, const std::string& current, bool canLogin,
                      const std::string& why);

// Both bars and the state line; `plat` as shownPlatform gave it.
BarsModel bars(const std::vector<Account>& accounts, const std::string& plat, const std::string& current,
               bool canLogin, const std::string& why);

// A step script's result as the service gets it: a text as it is, none or null as "", anything
// else as its JSON text.
std::string resultText(const Json& value);

}  // namespace orv::pub
