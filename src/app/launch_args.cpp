#include "app/launch_args.h"

#include <fcntl.h>
#include <unistd.h>

namespace orv {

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

void handOver(const LaunchArgs& args) {
  if (args.hiddenArg || args.dataArg.empty()) return;
  // Only the file's existence counts; O_TRUNC replaces an older one.
  const int fd = ::open(showWindowFlagPath(args.dataArg).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

}  // namespace orv
