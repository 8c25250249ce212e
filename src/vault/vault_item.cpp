#include "vault/vault_item.h"

#include <glib.h>

#include <algorithm>

#include "util/json.h"

namespace orv {
namespace {

// Our own items stay well under a kilobyte; anything far larger was not written by us.
constexpr std::size_t maxSecretBytes = 64 * 1024;

bool base64Text(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                       c == '/';
    if (c == '=') {
      if (++pad > 2) return false;
    } else if (!plain || pad > 0) {
      return false;  // padding only at the end
    }
  }
  return true;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<std::string> encodeItem(const VaultItem& item) {
  auto json = serialise(Json{{"a", item.a}, {"p", item.p}, {"host", item.host}, {"at", item.at}});
  if (!json) return std::nullopt;
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(json->data()), json->size());
  std::string out(encoded ? encoded : "");
  // The JSON text held the password in the clear.
  std::fill(json->begin(), json->end(), '\0');
  g_free(encoded);
  return out;
}

std::optional<VaultItem> decodeItem(std::string_view secret) {
  if (secret.size() > maxSecretBytes) return std::nullopt;
  while (!secret.empty() && space(secret.front())) secret.remove_prefix(1);
  while (!secret.empty() && space(secret.back())) secret.remove_suffix(1);
  if (!base64Text(secret)) return std::nullopt;
  const std::string b64(secret);
  gsize size = 0;
  guchar* raw = g_base64_decode(b64.c_str(), &size);
  std::string json(reinterpret_cast<const char*>(raw), size);
  g_free(raw);
  auto obj = parseObject(json);
  std::fill(json.begin(), json.end(), '\0');
  if (!obj) return std::nullopt;
  for (const auto& [name, value] : obj->items())
    if (!value.is_string()) return std::nullopt;
  VaultItem item{text(*obj, "a").value_or(""), text(*obj, "p").value_or(""), text(*obj, "host").value_or(""),
                 text(*obj, "at").value_or("")};
  if (item.p.empty()) return std::nullopt;
  return item;
}

}  // namespace orv
