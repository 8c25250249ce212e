#include "shops/login_files.h"

#include <array>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "shops/catalog.h"
#include "util/files.h"

namespace orv::logins {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> dyCredentialNames{"sessionid", "sid_tt", "sid_guard",
                                                             "sessionid_ss", "uid_tt"};
constexpr std::string_view tempMark = ".tmp.";
constexpr std::size_t tempSuffix = 6;  // mkstemp's six characters

// Whether brackets nest deeper than `limit` anywhere in the text, strings skipped. Cheap, and
// keeps a hostile file from building a million nested values before it is turned away.
bool nestsDeeper(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') --depth;
  }
  return false;
}

}  // namespace

Json toEntry(const Cookie& cookie) {
  Json entry = {{"name", cookie.name},       {"value", cookie.value},
                {"domain", cookie.domain},   {"path", cookie.path},
                {"secure", cookie.secure},   {"httpOnly", cookie.httpOnly}};
  if (cookie.expires) entry["expires"] = *cookie.expires;
  if (cookie.sameSite) entry["sameSite"] = *cookie.sameSite;
  return entry;
}

std::optional<Cookie> fromEntry(const Json& entry) {
  auto name = text(entry, "name");
  auto value = text(entry, "value");
  auto domain = text(entry, "domain");
  auto path = text(entry, "path");
  if (!name || !value || !domain || !path) return std::nullopt;
  Cookie c;
  c.name = std::move(*name);
  c.value = std::move(*value);
  c.domain = std::move(*domain);
  c.path = std::move(*path);
  c.secure = boolean(entry, "secure").value_or(false);
  c.httpOnly = boolean(entry, "httpOnly").value_or(false);
  c.expires = number(entry, "expires");
  c.sameSite = text(entry, "sameSite");
  return c;
}

bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

bool domainMatches(std::string_view domain, const std::vector<std::string>& domains) {
  for (const auto& d : domains)
    if (endsWith(domain, d)) return true;
  return false;
}

std::optional<std::string> fileText(const std::vector<Cookie>& cookies,
                                    const std::vector<std::string>& domains) {
  std::string out = "[";
  bool any = false;
  for (const Cookie& c : cookies) {
    if (!domainMatches(c.domain, domains)) continue;
    auto one = serialise(toEntry(c));
    if (!one) continue;
    if (any) out += ',';
    out += *one;
    any = true;
  }
  if (!any) return std::nullopt;
  out += ']';
  return out;
}

bool isDyCredential(std::string_view name, std::string_view domain) {
  if (!endsWith(domain, catalog::host::doudianMerchantDomain)) return false;
  for (auto n : dyCredentialNames)
    if (name == n) return true;
  return false;
}

FileRead readFile(const std::string& path) {
  FileRead out;
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return out;  // missing
  out.state = ReadState::damaged;
  auto data = readRegularFile(path, maxFileBytes);
  if (!data || nestsDeeper(*data, maxDepth)) return out;
  auto json = parseJson(*data);
  if (!json || !json->is_array()) return out;
  for (const Json& item : *json)
    if (!item.is_object()) return out;
  out.entries = std::move(json->get_ref<Json::array_t&>());
  if (::stat(path.c_str(), &st) == 0)
    out.modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
  out.state = ReadState::ok;
  return out;
}

std::string qcFileName(const std::string& qcBase, const std::string& shopName) {
  if (shopName.empty()) return qcBase;
  std::string name = shopName;
  for (char& c : name)
    if (c == '/' || c == ':' || c == '\0') c = '_';
  return qcBase + "-" + name;
}

bool exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void removeLeftoverTemps(const std::string& folder, const std::string& baseName) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(baseName) || name.size() < tempMark.size() + tempSuffix) continue;
    const std::size_t mark = name.size() - tempSuffix - tempMark.size();
    if (name.compare(mark, tempMark.size(), tempMark) != 0) continue;
    // removeStaleTemps checks the rest (a regular file, the exact shape of the name).
    removeStaleTemps((fs::path(folder) / name.substr(0, mark)).string());
  }
}

}  // namespace orv::logins
