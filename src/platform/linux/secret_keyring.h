#pragma once
// The keyring port over the freedesktop Secret Service (gnome-keyring, KWallet, KeePassXC) through
// libsecret's asynchronous calls on the main context; no child process, no command line.
//
// One item per (service, account) in the default collection, with the attributes "service" and
// "account" (plus libsecret's "xdg:schema"), so `secret-tool lookup service S account A` finds
// it. Searches match those two attributes whatever schema made the item. Calls wait in a queue
// and run one at a time, each with its own cancellable and time limit; past the limit the call
// answers Failed and the next one starts.
//
// Nothing here ever asks for an unlock prompt: a locked default collection or a locked matching
// item answers Failed ("locked") at once, and a store goes only into an unlocked default
// collection. A missing item is only reported as Missing when the default collection is
// unlocked, since a locked one hides what it holds. Error texts never carry a secret.
#include <chrono>
#include <memory>
#include <string>

#include "platform/keyring.h"

namespace orv {

class SecretKeyring : public Keyring {
public:
  explicit SecretKeyring(std::chrono::milliseconds timeLimit = std::chrono::seconds(10));
  // Calls still waiting (and the one under way) answer Failed on a later turn of the loop.
  ~SecretKeyring() override;
  SecretKeyring(const SecretKeyring&) = delete;
  SecretKeyring& operator=(const SecretKeyring&) = delete;

  void load(const std::string& service, const std::string& account, KeyringDone done) override;
  void store(const std::string& service, const std::string& account, const std::string& label,
             const std::string& secret, KeyringDone done) override;
  void remove(const std::string& service, const std::string& account, KeyringDone done) override;

  struct Impl;

private:
  std::shared_ptr<Impl> impl_;
};

std::shared_ptr<Keyring> makeSecretKeyring();

}  // namespace orv
