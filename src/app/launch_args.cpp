#include "app/launch_args.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

constexpr const char* showRequestName = "show-window";

// The request folder opened without following a link, when it is a folder of ours that no one
// else may write to; -1 otherwise. A folder of ours with a looser mode is tightened.
int openRequestFolder(const std::string& folder) {
  if (folder.empty()) return -1;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LaunchArgs parseLaunchArgs(const std::vector<std::string>& args) {
  LaunchArgs out{.arg = args.empty() ? defaultServiceURL : args[0],
                 .startURL = *Url::parse(defaultServiceURL)};
  out.selftest = out.arg == "--selftest";
  if (!out.arg.empty())
    if (auto parsed = Url::parse(out.arg)) out.startURL = *parsed;
  if (args.size() > 1) out.dataArg = args[1];
  if (args.size() > 2) out.verArg = args[2];
  for (const auto& a : args)
    if (a == "--hidden") out.hiddenArg = true;
  return out;
}

std::string showWindowFlagPath(const std::string& dataDir) { return dataDir + "/.show-window"; }

std::string showRequestFolder() { return std::string(g_get_user_runtime_dir()) + "/orvane-shell"; }

bool leaveShowRequest(const std::string& folder) {
  if (folder.empty()) return false;
  ::mkdir(folder.c_str(), 0700);  // an existing one is checked below like a new one
  const int dir = openRequestFolder(folder);
  if (dir < 0) return false;
  // Only the file's existence counts; a FIFO put in its place must not hold us up.
  const int fd = ::openat(dir, showRequestName,
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  ::close(dir);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool takeShowRequest(const std::string& folder) {
  const int dir = openRequestFolder(folder);
  if (dir < 0) return false;
  const bool taken = ::unlinkat(dir, showRequestName, 0) == 0;
  ::close(dir);
  return taken;
}

bool handOver(const LaunchArgs& args, const std::string& requestFolder) {
  if (args.hiddenArg) return false;
  bool asked = false;
  if (!args.dataArg.empty()) {
    // Only the file's existence counts; O_TRUNC replaces an older one.
    const int fd = ::open(showWindowFlagPath(args.dataArg).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      asked = true;
    }
  }
  return leaveShowRequest(requestFolder) || asked;
}

std::string handOverMessage(const std::vector<long>& running, bool hidden, bool asked) {
  std::string pids;
  for (long pid : running) pids += (pids.empty() ? "" : "、") + std::to_string(pid);
  const std::string head = std::string(appName) + "已在运行（进程 " + pids + "），";
  if (hidden) return head + "这次是 --hidden 启动，不打扰它";
  if (asked) return head + "已请它显示窗口";
  return head + "但没能请它显示窗口（运行时文件夹和数据文件夹都不能用）";
}

}  // namespace orv
