#include "platform/running_copies.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <glib.h>
#include <gtest/gtest.h>

#include "fakes/temp_dir.h"
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;

const std::string kName = "智能Orvane窗口";

class RunningCopiesTest : public ::testing::Test {
protected:
  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }

  static bool contains(const std::vector<pid_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
  }

  test::TempDir dir_;
  const fs::path root_ = dir_.path();
  pid_t child_ = -1;
};

TEST_F(RunningCopiesTest, FindsALiveProcessByExecutableName) {
  const fs::path exe = root_ / kName;
  fs::copy_file("/bin/sleep", exe);
  fs::permissions(exe, fs::perms::owner_all);

  const std::string path = exe.string();
  char arg[] = "30";
  char* argv[] = {const_cast<char*>(path.c_str()), arg, nullptr};
  ASSERT_EQ(::posix_spawn(&child_, path.c_str(), nullptr, nullptr, argv, environ), 0);

  // posix_spawn returns once the new program is running, so /proc already shows it.
  auto found = runningCopies(kName, ::getpid());
  EXPECT_TRUE(contains(found, child_));
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  EXPECT_FALSE(contains(runningCopies(kName, child_), child_));
  EXPECT_FALSE(contains(runningCopies("智能Orvane", ::getpid()), child_));
  EXPECT_FALSE(contains(runningCopies("sleep", ::getpid()), child_));

  // An update that replaces the file under a running copy must not hide it.
  fs::remove(exe);
  EXPECT_TRUE(contains(runningCopies(kName, ::getpid()), child_));
}

TEST_F(RunningCopiesTest, MatchesOnTheFileNameOnlyInAFakeProcTree) {
  const fs::path proc = root_ / "proc";
  auto entry = [&](const std::string& pid, const fs::path& target) {
    fs::create_directories(proc / pid);
    fs::create_symlink(target, proc / pid / "exe");
  };
  const fs::path real = root_ / "bin" / kName;
  fs::create_directories(real.parent_path());
  std::ofstream(real) << "x";

  entry("300", real);
  entry("25", "/opt/elsewhere/" + kName);             // a copy in another folder, dangling
  entry("4000", "/usr/bin/" + kName + " (deleted)");  // replaced since it started
  entry("7", "/usr/bin/other");
  entry("8", "/usr/bin/" + kName + "x");
  entry("9", "/" + kName + "/sleep");                 // the name of a folder does not count
  entry("self", real);                                // not a process id
  entry("12a", real);
  fs::create_directories(proc / "55");                // no exe: a kernel thread or a zombie
  fs::create_directories(proc / "56");
  std::ofstream(proc / "56" / "exe") << "x";          // not a link
  std::ofstream(proc / "60") << "x";                  // a plain file

  EXPECT_EQ(runningCopies(kName, -1, proc.string()), (std::vector<pid_t>{25, 300, 4000}));
  EXPECT_EQ(runningCopies(kName, 300, proc.string()), (std::vector<pid_t>{25, 4000}));
  EXPECT_TRUE(runningCopies("", -1, proc.string()).empty());
  EXPECT_TRUE(runningCopies(kName, -1, (root_ / "missing").string()).empty());
}

}  // namespace
}  // namespace orv
