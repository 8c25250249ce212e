#pragma once
// The login-state file format: a JSON array of cookie objects, and the plain rules around it
// (which cookies a file keeps, which are Doudian credentials, how files are named and read).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "web/web_engine.h"

namespace orv::logins {

// A login file of a store with a couple of thousand cookies is well under a megabyte.
inline constexpr std::size_t maxFileBytes = 16u << 20;
// A login file is an array of flat objects: depth 2.
inline constexpr int maxDepth = 8;

// The object a file keeps for one cookie; "expires" and "sameSite" only when the cookie has them.
Json toEntry(const Cookie& cookie);
// A cookie from one file entry; none unless "name", "value", "domain" and "path" are strings.
// Members of another type than the format's count as absent.
std::optional<Cookie> fromEntry(const Json& entry);

// Plain suffix test, so that ".jinritemai.com" ends with "jinritemai.com" too.
bool endsWith(std::string_view text, std::string_view suffix);
bool domainMatches(std::string_view domain, const std::vector<std::string>& domains);
// The file's text for the cookies whose domain matches, in the store's order; none when no
// cookie matches. A cookie that cannot be written as JSON (e.g. bytes that are not UTF-8) is
// left out rather than losing the whole file.
std::optional<std::string> fileText(const std::vector<Cookie>& cookies,
                                    const std::vector<std::string>& domains);

// A Doudian login cookie: on the Doudian merchant domain and named like a session.
bool isDyCredential(std::string_view name, std::string_view domain);

enum class ReadState { missing, damaged, ok };
struct FileRead {
  ReadState state = ReadState::missing;
  std::vector<Json> entries;  // the file's objects, in order
  std::optional<double> modified;  // seconds since 1970
};
// Reads a login file. Missing: nothing there. Damaged: present but not a regular readable file
// of at most maxFileBytes holding a JSON array of objects (nesting capped before parsing).
FileRead readFile(const std::string& path);

// The per-shop Qianchuan file: `qcBase` + "-" + the shop name with "/" and ":" as "_" (and a
// NUL byte too, which would otherwise end the path early: at another shop's file).
std::string qcFileName(const std::string& qcBase, const std::string& shopName);
// Whether any file system object is at `path`.
bool exists(const std::string& path);

// Removes what a killed save left beside the login files in `folder`: the temporary files of
// every file whose name begins with `baseName`.
void removeLeftoverTemps(const std::string& folder, const std::string& baseName);

}  // namespace orv::logins
