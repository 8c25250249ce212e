// Shells under test run in process namespaces of their own: a running copy outside, such as a
// shell the developer has open, is not theirs to hand over to.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "harness.h"

extern char** environ;

namespace orv::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Without a namespace to put the shell in, no end-to-end test can trust what it sees.
class IsolationCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!Harness::isolationProblem().empty()) GTEST_SKIP() << Harness::isolationProblem();
  }
};
[[maybe_unused]] ::testing::Environment* const kIsolationCheck =
    ::testing::AddGlobalTestEnvironment(new IsolationCheck);

TEST(IsolationE2E, AProcessWithTheShellsNameOutsideDoesNotMakeItHandOver) {
  Harness h;
  // Any program under the shell's file name counts as a running copy: a renamed sleep stands
  // in for a copy the developer has open.
  const fs::path copy = fs::path(h.root()) / "elsewhere" / fs::path(Harness::shellProgram()).filename();
  fs::create_directories(copy.parent_path());
  fs::copy_file("/bin/sleep", copy);
  const std::string path = copy.string();
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("300"), nullptr};
  pid_t other = -1;
  ASSERT_EQ(posix_spawn(&other, argv[0], nullptr, nullptr, argv, environ), 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{other};
  ASSERT_EQ(fs::read_symlink("/proc/" + std::to_string(other) + "/exe"), copy);

  const std::string base = h.startService("");
  const pid_t shell = h.startShell({base, h.dataDir()});
  EXPECT_TRUE(h.waitFor(pathStarts("api/native/status"), seconds(40))) << h.shellLog();
  EXPECT_FALSE(h.exited(shell)) << "the shell handed over to the process outside\n" << h.shellLog();
  EXPECT_FALSE(fs::exists(fs::path(h.dataDir()) / ".show-window"));
}

}  // namespace
}  // namespace orv::e2e
