#include "app/downloads.h"

#include <glib.h>

#include <filesystem>

#include "app/app_delegate.h"
#include "engine/shop_monitor.h"
#include "util/text.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

bool taken(const fs::path& candidate, const std::set<std::string>& reserved) {
  if (reserved.contains(candidate.string())) return true;
  std::error_code ec;
  return fs::exists(fs::symlink_status(candidate, ec));
}

std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

// The request's path as a person reads it: percent-decoded when that gives UTF-8 text.
std::string readablePath(const Url& url) {
  const std::string raw = url.path();
  gchar* decoded = g_uri_unescape_string(raw.c_str(), nullptr);
  std::string result = decoded && g_utf8_validate(decoded, -1, nullptr) ? decoded : raw;
  g_free(decoded);
  return result;
}

}  // namespace

std::string uniqueDownloadPath(const std::string& folder, const std::string& name,
                               const std::set<std::string>& reserved) {
  const fs::path dir(folder);
  fs::path candidate = dir / name;
  if (!taken(candidate, reserved)) return candidate.string();
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden name, and a trailing one carries no extension.
  const bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  for (int n = 2;; ++n) {
    candidate = dir / (stem + " (" + std::to_string(n) + ")" + extension);
    if (!taken(candidate, reserved)) return candidate.string();
  }
}

std::string downloadFileName(const std::string& suggested) {
  // The name comes from the server: keep only its last component so that it cannot point
  // outside the chosen folder, and no control characters.
  std::string name = suggested.substr(suggested.find_last_of('/') + 1);
  name = madeValidUtf8(name);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  if (name.empty() || name == "." || name == "..") return defaultDownloadName;
  return name;
}

std::string exportDoneMessage(const std::string& fileName) {
  return "导出文件已下载：" + fileName + "（数据文件夹 / 导出）";
}

std::string downloadFailedMessage(const std::string& error, const std::optional<Url>& source,
                                  const std::optional<std::string>& destination) {
  const std::string where = source ? firstCharacters(source->host() + readablePath(*source), 120)
                                   : std::string();
  std::string message = "下载失败：" + error + "（" + where;
  if (destination) message += "，要存成 " + *destination;
  return message + "）";
}

// The delegate as the download delegate.

std::string AppDelegate::uniquePath(const std::string& name) {
  return uniqueDownloadPath(platform_.desktop.downloadsFolder(), name, reservedDestinations());
}

std::set<std::string> AppDelegate::reservedDestinations() const {
  // Downloads still in flight may not have created their files yet.
  std::set<std::string> reserved;
  for (const auto& [id, path] : dests) reserved.insert(path);
  return reserved;
}

std::string AppDelegate::decideDestination(DownloadId id, const std::string& suggestedName) {
  const std::string name = downloadFileName(suggestedName);
  std::string destination = uniquePath(name);
  const std::string& dataDir = link_.dataDir();
  if (exportDls.contains(id) && !dataDir.empty()) {
    const fs::path folder = fs::path(dataDir) / exportFolderName;
    std::error_code ec;
    fs::create_directories(folder, ec);  // a failure shows up as the download's failure
    destination = uniqueDownloadPath(folder.string(), name, reservedDestinations());
  }
  dests[id] = destination;
  return destination;
}

void AppDelegate::downloadFinished(DownloadId id) {
  const bool wasExport = exportDls.erase(id) > 0;
  auto entry = dests.extract(id);
  if (entry.empty()) return;
  const std::string& destination = entry.mapped();
  if (wasExport) {
    if (monitor) monitor->log(exportDoneMessage(fileNameOf(destination)));
    return;
  }
  platform_.desktop.revealFile(destination);
}

void AppDelegate::downloadFailed(DownloadId id, const std::optional<Url>& source,
                                 const std::string& error) {
  exportDls.erase(id);
  auto entry = dests.extract(id);
  std::optional<std::string> destination;
  if (!entry.empty()) destination = fileNameOf(entry.mapped());
  if (monitor) monitor->log(downloadFailedMessage(error, source, destination));
}

}  // namespace orv
