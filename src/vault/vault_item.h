#pragma once
// One remembered login as it lies in the keyring: the JSON object {"a", "p", "host", "at"}
// written as UTF-8 and then as Base64 text, the item's secret.
#include <optional>
#include <string>
#include <string_view>

namespace orv {

struct VaultItem {
  std::string a;     // account name as typed; may be empty
  std::string p;     // password; never empty in a stored item
  std::string host;  // host of the login page where it was typed
  std::string at;    // Beijing time of the successful login
};

// The secret text for an item; none when it cannot be written (text that is not UTF-8).
std::optional<std::string> encodeItem(const VaultItem& item);
// An item from a secret text; none unless it is Base64 of a JSON object whose members are all
// texts and whose "p" is not empty. Anything else in the keyring counts as absent.
std::optional<VaultItem> decodeItem(std::string_view secret);

}  // namespace orv
