// Login files survive the program being killed at any moment of a save: each is afterwards
// the old or the new version, whole, private, and the next start leaves no temporary file.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "fakes/temp_dir.h"
#include "login_versions.h"
#include "util/files.h"
#include "util/json.h"

extern char** environ;

namespace orv::test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

pid_t startHelper(const std::string& folder) {
  std::string program = ORV_LOGIN_SAVE_HELPER;
  char* argv[] = {program.data(), const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

TEST(LoginFilesKill, EveryFileIsTheOldOrTheNewOneAfterAKillAtAnyMoment) {
  constexpr int trials = 1000;
  constexpr int parallel = 8;  // a flush to disk takes long: several helpers at once
  constexpr int maxDelayMs = 250;
  TempDir dir;
  const auto& names = loginFileNames();
  std::vector<std::vector<std::string>> versions(names.size());
  for (std::size_t f = 0; f < names.size(); ++f)
    for (int v = 0; v < 3; ++v) versions[f].push_back(loginFileVersion(f, v));

  std::vector<std::string> folders;
  for (int j = 0; j < parallel; ++j) {
    folders.push_back((dir.path() / ("run" + std::to_string(j))).string());
    fs::create_directory(folders.back());
    for (std::size_t f = 0; f < names.size(); ++f)
      ASSERT_TRUE(writeFileAtomic(folders.back() + "/" + names[f], versions[f][0], 0600));
  }

  std::mt19937 random(20240305);
  std::uniform_int_distribution<int> delay(0, maxDelayMs);
  std::vector<std::vector<std::string>> last(parallel, std::vector<std::string>(names.size()));
  for (int j = 0; j < parallel; ++j)
    for (std::size_t f = 0; f < names.size(); ++f) last[j][f] = versions[f][0];
  int changed = 0, tempsSeen = 0;

  for (int done = 0; done < trials; done += parallel) {
    std::vector<std::pair<int, int>> kills;  // (ms after start, helper)
    std::vector<pid_t> pids(parallel);
    const auto start = std::chrono::steady_clock::now();
    for (int j = 0; j < parallel; ++j) {
      pids[j] = startHelper(folders[j]);
      ASSERT_GT(pids[j], 0);
      kills.emplace_back(delay(random), j);
    }
    std::sort(kills.begin(), kills.end());
    for (auto [ms, j] : kills) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
      ::kill(pids[j], SIGKILL);
    }
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);

    for (int j = 0; j < parallel; ++j) {
      for (std::size_t f = 0; f < names.size(); ++f) {
        const std::string path = folders[j] + "/" + names[f];
        const std::string now = slurp(path);
        ASSERT_NE(std::find(versions[f].begin(), versions[f].end(), now), versions[f].end())
            << path << " after trial " << done + j << " holds " << now.size() << " bytes";
        ASSERT_TRUE(parseJson(now));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_EQ(st.st_mode & 0777, 0600u);
        if (now != last[j][f]) ++changed;
        last[j][f] = now;
      }
      // The next start's clean-up.
      for (const auto& e : fs::directory_iterator(folders[j]))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) ++tempsSeen;
      logins::removeLeftoverTemps(folders[j], ".登录状态");
      for (const auto& e : fs::directory_iterator(folders[j]))
        ASSERT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
    }
  }
  // Kills landed both between saves and in the middle of them.
  EXPECT_GT(changed, 0);
  EXPECT_GT(tempsSeen, 0);
  std::printf("files replaced: %d, kills that left a temporary file: %d\n", changed, tempsSeen);
}

}  // namespace
}  // namespace orv::test
