#pragma once
// The password vault: remembers the account and password typed into a registered web view's
// login form once that view has plainly left the login page, keeps them in the desktop's
// keyring (never with the service), fills them into the login form the next time and presses
// login where that is safe. One per process; it talks to pages only from its own isolated
// script world, so a page can neither forge its messages nor read what it fills from there.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyring.h"
#include "platform/scheduler.h"
#include "vault/vault_item.h"
#include "web/web_engine.h"

namespace orv {

class PwVault : public std::enable_shared_from_this<PwVault> {
public:
  struct Platform {
    std::shared_ptr<Keyring> keyring;
    Scheduler* scheduler = nullptr;
    std::function<double()> unixTime;  // seconds since 1970; unset: the system clock
    // A page script of the program's resources by file name; "" when there is none.
    std::function<std::string(const std::string&)> pageScript;
  };

  // A submitted pair waiting for a login to succeed.
  struct Pending {
    std::string a, p, host;
    double at = 0;  // scheduler time
  };

  static std::shared_ptr<PwVault> make(Platform platform);

  // Keyring service name of every item.
  static constexpr std::string_view service = "orv-platform-login";
  // The message handler's name and the isolated world it and the capture script live in.
  static constexpr std::string_view world = "orvpw";
  // Page scripts by file name.
  static constexpr std::string_view capScript = "vault_capture.js";
  static constexpr std::string_view loginScript = "vault_login_text.js";
  static constexpr std::string_view fillScript = "vault_fill.js";
  static constexpr std::string_view clickScript = "vault_click.js";
  static constexpr std::string_view whyScript = "vault_why.js";

  // Adds the "orvpw" handler and the capture script to a web view's content.
  void attach(UserContent& content);
  // Adds only the capture script (after someone removed all scripts of a registered view).
  void addCapture(UserContent& content);
  // `register` in the vault's own words; the name is taken by C++.
  void registerView(WebView& view, const std::string& key, const std::string& name);
  std::optional<std::string> key(const WebView& view);
  std::string label(const std::string& key) const;
  static std::string site(std::string_view host);
  static bool safeKey(std::string_view key);
  std::string bjNow() const;

  // The key's item from the cache, else from the keyring; none when absent, unreadable,
  // the key is unsafe or the keyring fails. Answers on the main loop.
  void load(const std::string& key, std::function<void(std::optional<VaultItem>)> done);
  // Writes the item under the key; false when the key is unsafe or the keyring failed.
  void save(const std::string& key, const VaultItem& item, std::function<void(bool)> done);
  // Deletes the keys' items; `done` gets the keys whose items are gone (deleted or missing).
  // Without a safe key nothing happens at all.
  void forget(const std::vector<std::string>& keys, std::function<void(std::vector<std::string>)> done);

  void onLoginPage(WebView& view, std::function<void(bool)> done);
  // Stores the view's pending capture once the view has left the login page.
  void check(WebView& view);
  // A message of the capture script.
  void received(const ScriptMessage& message);

  // Fills the stored pair into the frame's login form: tries 0 starts, 1 to 20 continue.
  void fill(WebView& view, const std::string& key, const FrameInfo& frame, int tries = 0, bool allowTab = true);
  // Presses login after a fill, where that is safe.
  void autoLogin(WebView& view, const std::string& key, const FrameInfo& frame);

  // Where report lines go; unset: dropped. Never given a secret.
  std::function<void(const std::string&)> log;

  std::map<std::string, Pending> pending;
  std::map<std::string, VaultItem> cache;
  std::map<std::string, double> lastFill, lastClick, lastSiteWarn;  // scheduler times
  std::map<std::string, std::string> names;

private:
  explicit PwVault(Platform platform);

  struct Registered {
    std::weak_ptr<WebView> view;
    std::string key;
  };

  void report(const std::string& line) const;
  std::string script(std::string_view name) const;
  double now() const;
  void stored(const std::string& key, const std::string& label, bool updated, bool ok);
  void fillStart(const std::weak_ptr<WebView>& view, const std::string& key, const FrameInfo& frame,
                 std::optional<VaultItem> item);
  void pressAnswered(const std::weak_ptr<WebView>& view, const std::string& key, const std::string& answer);
  void followUp(const std::weak_ptr<WebView>& view, const std::string& key);
  void forgetNext(std::vector<std::string> keys, std::size_t index, std::vector<std::string> removed,
                  std::function<void(std::vector<std::string>)> done);

  // The frame the key's latest fill sequence runs in, and whether it has filled anything.
  struct FillRun {
    std::string frame;  // frame token
    bool filled = false;
  };

  Platform shop_;
  std::map<const WebView*, Registered> webKeys;
  std::map<std::string, FillRun> fillRuns;
};

}  // namespace orv
