#include "app/quit_restart.h"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orv {

const std::string& relaunchScript() {
  // Only builtins in the loop but for sleep, so that 150 rounds stay close to 15 s. kill -0
  // succeeds on a zombie, so the process state is read as well.
  static const std::string script = R"SH(i=0
while [ "$i" -lt 150 ] && kill -0 "$1" 2>/dev/null; do
  zombie=
  if [ -r "/proc/$1/status" ]; then
    while read -r key value rest; do
      if [ "$key" = "State:" ]; then
        [ "$value" = Z ] && zombie=1
        break
      fi
    done < "/proc/$1/status"
  fi
  [ -n "$zombie" ] && break
  sleep 0.1
  i=$((i + 1))
done
late=
[ "$i" -ge 150 ] && late="（等满 15 秒还没退，照样打开）"
mkdir -p "$(dirname "$2")" 2>/dev/null
printf '%s 重启：旧窗口程序 %d.%d 秒后退出%s，重新打开Orvane\n' \
  "$(TZ=Asia/Shanghai date '+%F %T')" "$((i / 10))" "$((i % 10))" "$late" >> "$2"
program=$0
shift 2
exec "$program" "$@"
)SH";
  return script;
}

std::vector<std::string> relaunchArgv(const std::string& program, long pid,
                                      const std::string& logPath,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/bin/sh", "-c", relaunchScript(), program, std::to_string(pid),
                                logPath};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string restartLogPath() {
  const char* home = g_getenv("HOME");
  const std::string base = home != nullptr ? home : g_get_home_dir();
  return base + "/智能Orvane数据/运行日志.txt";
}

std::string relaunchProgram() {
  const char* app = g_getenv("ORV_APP");
  if (app != nullptr && *app != '\0') return app;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // A program replaced on disk by an update reads as "<path> (deleted)".
  constexpr std::string_view deleted = " (deleted)";
  if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
  return exe;
}

std::vector<std::string> ownArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

}  // namespace orv
