// The relaunch script on real processes: it waits for the old process (a zombie counts as
// gone), writes the restart line and opens the program with its arguments untouched.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/quit_restart.h"
#include "fakes/spin.h"
#include "fakes/temp_dir.h"
#include "platform/linux/spawn.h"
#include "util/text.h"

namespace orv {
namespace {

// A child of this test that we do not reap: once it exits it stays a zombie.
GPid startChild(const char* seconds) {
  const gchar* argv[] = {"/bin/sleep", seconds, nullptr};
  GPid pid = 0;
  EXPECT_TRUE(g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                            G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr));
  return pid;
}

struct Relaunched {
  std::filesystem::path log, args;
};

// Starts the relaunch for `pid` with a stand-in program that writes its arguments down.
Relaunched relaunch(const test::TempDir& dir, const std::string& tag, GPid pid,
             const std::vector<std::string>& args) {
  const auto program = dir.path() / ("app " + tag + ".sh");
  Relaunched run{dir.path() / tag / "智能Orvane数据" / "运行日志.txt", dir.path() / (tag + ".args")};
  {
    std::ofstream out(program);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
        << "mv \"$0.tmp\" '" << run.args.string() << "'\n";
  }
  ::chmod(program.c_str(), 0755);
  EXPECT_TRUE(startDetachedProcess(relaunchArgv(program.string(), pid, run.log.string(), args)));
  return run;
}

std::string lines(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

TEST(Relaunch, WaitsForTheOldProcessWritesTheLineAndReopens) {
  test::TempDir dir;
  const std::vector<std::string> args = {"http://127.0.0.1:8765/", "/data/with space",
                                         "$(touch /tmp/orv-pwned) \"q\" \\ `x`", "", "--hidden"};
  const GPid quick = startChild("2.3");
  const Relaunched exited = relaunch(dir, "quick", quick, args);
  const GPid stuck = startChild("120");
  const Relaunched waited = relaunch(dir, "stuck", stuck, {});

  ASSERT_TRUE(test::spinUntil([&] { return std::filesystem::exists(exited.args); }, 10));
  const auto line = readUtf8File(exited.log.string());
  ASSERT_TRUE(line);
  // The script counts 0.1 s rounds, and on a busy machine a round takes longer than that, so
  // the count may fall short of the 2.3 s the old process lived; it never exceeds it.
  EXPECT_TRUE(std::regex_match(*line, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "
                                                 "重启：旧窗口程序 (1\\.\\d|2\\.[0-3]) 秒后退出，重新打开Orvane\n")))
      << *line;
  EXPECT_EQ(readUtf8File(exited.args.string()), lines(args));
  EXPECT_FALSE(std::filesystem::exists("/tmp/orv-pwned"));

  // Its 150 rounds of 0.1 s take longer on a busy machine (tests run side by side).
  ASSERT_TRUE(test::spinUntil([&] { return std::filesystem::exists(waited.args); }, 50));
  const auto late = readUtf8File(waited.log.string());
  ASSERT_TRUE(late);
  EXPECT_TRUE(std::regex_match(*late, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "
                                                 "重启：旧窗口程序 15\\.0 秒后退出（等满 15 秒还没退，"
                                                 "照样打开），重新打开Orvane\n")))
      << *late;
  EXPECT_EQ(readUtf8File(waited.args.string()), "");

  ::kill(stuck, SIGKILL);
  ::waitpid(stuck, nullptr, 0);
  ::waitpid(quick, nullptr, 0);
}

}  // namespace
}  // namespace orv
