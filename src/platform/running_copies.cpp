#include "platform/running_copies.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

std::optional<pid_t> pidFromName(std::string_view name) {
  if (name.empty() || !std::all_of(name.begin(), name.end(),
                                   [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  pid_t pid = 0;
  auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (err != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::optional<std::string> readLink(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    if (buf.size() >= 65536) return std::nullopt;
    buf.resize(buf.size() * 2);  // may have been cut short
  }
}

// The file name of an executable as the kernel reports it; an executable replaced or removed
// since the process started is shown with " (deleted)" after its path.
std::string_view exeFileName(std::string_view target) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) {
    target.remove_suffix(kDeleted.size());
  }
  auto slash = target.rfind('/');
  return slash == std::string_view::npos ? target : target.substr(slash + 1);
}

}  // namespace

std::vector<pid_t> runningCopies(const std::string& exeName, pid_t excludePid,
                                 const std::string& procRoot) {
  std::vector<pid_t> found;
  if (exeName.empty()) return found;
  DIR* dir = ::opendir(procRoot.c_str());
  if (!dir) return found;
  const uid_t me = ::getuid();
  while (const dirent* entry = ::readdir(dir)) {
    auto pid = pidFromName(entry->d_name);
    if (!pid || *pid == excludePid) continue;
    std::string base = procRoot + "/" + entry->d_name;
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || st.st_uid != me) continue;
    auto target = readLink(base + "/exe");
    if (target && exeFileName(*target) == exeName) found.push_back(*pid);
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace orv
