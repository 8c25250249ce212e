#pragma once
// The desktop's secret store as the vault sees it: one secret text per (service, account)
// pair, updated in place, a missing item told apart from a failure. The Linux adapter speaks
// to the freedesktop Secret Service (src/platform/linux/secret_keyring.*); unit tests use a
// fake.
//
// Every call answers `done` exactly once, on the main loop, never inside the call. Calls are
// carried out one at a time in the order they were made, and none of them blocks the main loop
// or waits on a prompt: a locked or absent store answers Failed within a bounded time.
#include <functional>
#include <string>

namespace orv {

enum class KeyringStatus { Ok, Missing, Failed };

struct KeyringResult {
  KeyringStatus status = KeyringStatus::Failed;
  std::string secret;  // the item's secret text; only for a load that answered Ok
  std::string error;   // what went wrong, for a log line; never holds a secret
};

using KeyringDone = std::function<void(KeyringResult)>;

class Keyring {
public:
  virtual ~Keyring() = default;
  virtual void load(const std::string& service, const std::string& account, KeyringDone done) = 0;
  // Creates the item or replaces its secret and label; Ok once written.
  virtual void store(const std::string& service, const std::string& account, const std::string& label,
                     const std::string& secret, KeyringDone done) = 0;
  // Ok when an item was deleted, Missing when there was none.
  virtual void remove(const std::string& service, const std::string& account, KeyringDone done) = 0;
};

}  // namespace orv
