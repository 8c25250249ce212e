#include "util/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "fakes/temp_dir.h"
#include "util/text.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Files, OnlyRegularFilesWithinTheLimitAreRead) {
  test::TempDir dir;
  const fs::path p = dir.path() / "f";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"missing", [] {}, std::nullopt},
      {"empty", [&] { std::ofstream{p}; }, ""},
      {"at the limit", [&] { std::ofstream(p) << std::string(16, 'a'); }, std::string(16, 'a')},
      {"over the limit", [&] { std::ofstream(p) << std::string(17, 'a'); }, std::nullopt},
      {"folder", [&] { fs::create_directory(p); }, std::nullopt},
      // No writer: a plain open would wait for one forever.
      {"fifo", [&] { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt},
      {"link to a folder", [&] { fs::create_directory_symlink(dir.path(), p); }, std::nullopt},
      {"link to a file", [&] { dir.write("target", "t"); fs::create_symlink(dir.path() / "target", p); }, "t"},
  };
  for (const auto& c : cases) {
    c.make();
    EXPECT_EQ(readRegularFile(p.string(), 16), c.want) << c.name;
    fs::remove_all(p);
  }
  EXPECT_FALSE(readRegularFile("/dev/zero", 1u << 20)) << "a device is no file";
  if (::geteuid() != 0) {
    dir.write("locked", "x");
    fs::permissions(dir.path() / "locked", fs::perms::none);
    EXPECT_FALSE(readRegularFile((dir.path() / "locked").string(), 16));
  }
}

TEST(Files, OwnRegularFilesOnly) {
  test::TempDir dir;
  dir.write("mine.png", "x");
  dir.write("theirs.png", "x");
  fs::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "mine.png", dir.path() / "link.png");
  fs::create_symlink(dir.path() / "gone.png", dir.path() / "dangling.png");
  const std::string base = dir.path().string() + "/";
  std::string theirs = base + "theirs.png";
  // Someone else's file: given away when we may, else one of the system's.
  if (::geteuid() == 0) ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  else theirs = "/etc/passwd";
  struct Case {
    std::string path;
    bool own;
  };
  const Case cases[] = {
      {base + "mine.png", true},
      {base + "link.png", true},
      {base + "dangling.png", false},
      {base + "missing.png", false},
      {base + "folder", false},
      {base + "fifo", false},
      {"/dev/null", false},
      {theirs, false},
      {"", false},
      {"mine.png", false},  // relative, even where it would name the file
      {base + "mine.png" + std::string(1, '\0') + "x", false},
  };
  const auto here = fs::current_path();
  fs::current_path(dir.path());
  for (const auto& c : cases) EXPECT_EQ(isOwnRegularFile(c.path), c.own) << c.path;
  fs::current_path(here);
}

TEST(Files, Utf8FilesGoThroughTheSameChecks) {
  test::TempDir dir;
  dir.write("ok", "端口 9000\n");
  dir.write("bad", "\xff\xfe");
  dir.write("big", std::string(100, ' '));
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  EXPECT_EQ(readUtf8File((dir.path() / "ok").string()), "端口 9000\n");
  for (const char* name : {"bad", "fifo", "folder"}) EXPECT_FALSE(readUtf8File((dir.path() / name).string())) << name;
  EXPECT_FALSE(readUtf8File((dir.path() / "big").string(), 99));
  EXPECT_TRUE(readUtf8File((dir.path() / "big").string(), 100));
}

TEST(Files, AtomicWriteReplacesWholeWithTheAskedMode) {
  test::TempDir dir;
  const std::string p = (dir.path() / "state.json").string();
  const mode_t oldMask = ::umask(022);
  ASSERT_TRUE(writeFileAtomic(p, "one", 0600));
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(writeFileAtomic(p, std::string(200000, 'z'), 0644));
  EXPECT_EQ(readRegularFile(p, 1u << 20), std::string(200000, 'z'));
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ::umask(oldMask);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"state.json"}) << "no temporary file stays";

  // A folder in its place, or a missing parent: false, and nothing left behind.
  fs::remove(p);
  fs::create_directories(fs::path(p) / "inside");
  EXPECT_FALSE(writeFileAtomic(p, "x", 0600));
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"state.json"});
  EXPECT_FALSE(writeFileAtomic((dir.path() / "no" / "f").string(), "x", 0600));
  EXPECT_FALSE(writeFileAtomic("", "x", 0600));
}

TEST(Files, StaleTempsGoAndNothingElse) {
  test::TempDir dir;
  const std::string p = (dir.path() / "state.json").string();
  for (const char* name : {"state.json", "state.json.tmp.a1B2c3", "state.json.tmp.XXXXXX", "state.json.tmp.abc",
                           "state.json.tmp.abcdefg", "other.json.tmp.a1B2c3", "state.json.bad"})
    dir.write(name, "x");
  fs::create_directory(dir.path() / "state.json.tmp.folder");
  removeStaleTemps(p);
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"other.json.tmp.a1B2c3", "state.json", "state.json.bad",
                                                         "state.json.tmp.abc", "state.json.tmp.abcdefg",
                                                         "state.json.tmp.folder"}));
  removeStaleTemps((dir.path() / "missing" / "x").string());  // no folder: nothing to do
}

}  // namespace
}  // namespace orv
