#pragma once
// Downloads from the main web view (to the Downloads folder, shown in the file manager) and
// exports of the shop web views (to the data folder's "导出", announced to the service).
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "util/url.h"

namespace orv {

// The identity the web engine gives one download for its whole life.
using DownloadId = std::uint64_t;

inline constexpr const char* exportFolderName = "导出";
inline constexpr const char* defaultDownloadName = "下载文件";

// A free path for `name` in `folder`: the name itself, else "stem (n).ext" with n = 2, 3, ...
// (the extension is the text after the last dot; a name without one gets "name (n)"). A path
// is taken when anything exists there, a dangling link included, or when it is in `reserved`.
std::string uniqueDownloadPath(const std::string& folder, const std::string& name,
                               const std::set<std::string>& reserved = {});

// The file name to store a download under: the last path component of the suggested name,
// "下载文件" when that is empty or names no file.
std::string downloadFileName(const std::string& suggested);

// The log line for an export that has been stored.
std::string exportDoneMessage(const std::string& fileName);

// The log line for a failed download. `destination` is the file name chosen for it, if any.
std::string downloadFailedMessage(const std::string& error, const std::optional<Url>& source,
                                  const std::optional<std::string>& destination);

}  // namespace orv
