#include "platform/user_defaults.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "fakes/temp_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

class UserDefaultsTest : public ::testing::Test {
protected:
  static void writeFile(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
  }
  static std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Everything in `dir` by name, to catch stray temporary files.
  static std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempDir dir_;
  const fs::path root_ = dir_.path();
};

TEST_F(UserDefaultsTest, StandardPathIsUnderTheConfigFolder) {
  EXPECT_EQ(UserDefaults::standardPath(),
            fs::path(g_get_user_config_dir()) / "orvane-shell" / "defaults.json");
}

TEST_F(UserDefaultsTest, MissingFileReadsEmptyAndWritesCreateFolders) {
  const fs::path file = root_ / "a" / "b" / "defaults.json";
  UserDefaults d(file);
  EXPECT_FALSE(d.get("k"));

  EXPECT_TRUE(d.set("zoom", 1.25));
  EXPECT_TRUE(d.set("名", Json{{"tabs", {"x", "登录"}}}));
  EXPECT_TRUE(d.set("zoom", 1.5));
  EXPECT_EQ(names(file.parent_path()), std::vector<std::string>{"defaults.json"});

  // Pretty-printed UTF-8, not \u escapes.
  const std::string written = readFile(file);
  EXPECT_NE(written.find("\n  \"zoom\": 1.5"), std::string::npos) << written;
  EXPECT_NE(written.find("登录"), std::string::npos) << written;

  UserDefaults reread(file);
  EXPECT_EQ(reread.get("zoom"), Json(1.5));
  EXPECT_EQ(reread.get("名"), (Json{{"tabs", {"x", "登录"}}}));

  EXPECT_TRUE(reread.remove("zoom"));
  EXPECT_TRUE(reread.remove("never-there"));
  EXPECT_FALSE(UserDefaults(file).get("zoom"));
  EXPECT_TRUE(UserDefaults(file).get("名"));
}

TEST_F(UserDefaultsTest, DamagedFileIsMovedAsideReplacingAnOlderOne) {
  const fs::path file = root_ / "defaults.json";
  const fs::path bad = root_ / "defaults.json.bad";
  for (const std::string content : {"{\"half\": ", "[1, 2]", "\"text\"", "", "\xff\xfe"}) {
    writeFile(bad, "older");
    writeFile(file, content);
    UserDefaults d(file);
    EXPECT_FALSE(d.get("half"));
    EXPECT_FALSE(fs::exists(file)) << content;
    EXPECT_EQ(readFile(bad), content);

    // The next write starts afresh and leaves the moved copy alone.
    EXPECT_TRUE(d.set("k", true));
    EXPECT_EQ(UserDefaults(file).get("k"), Json(true));
    EXPECT_EQ(readFile(bad), content);
    fs::remove(file);
  }
}

TEST_F(UserDefaultsTest, WhatCannotBeReadIsSetAsideLikeADamagedFile) {
  const fs::path file = root_ / "defaults.json";
  const fs::path bad = root_ / "defaults.json.bad";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"empty folder", [&] { fs::create_directory(file); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"huge", [&] { writeFile(file, "{\"k\":\"" + std::string(17u << 20, 'x') + "\"}"); }},
      // Uncapped, this parses but then hangs the first write (indentation grows with the depth).
      {"deep", [&] { writeFile(file, "{\"k\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}"); }},
      {"folder", [&] { fs::create_directories(file / "inside"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    UserDefaults d(file);
    EXPECT_FALSE(d.get("k"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(bad)));
    EXPECT_TRUE(d.set("k", true));
    EXPECT_EQ(UserDefaults(file).get("k"), Json(true));
    fs::remove(file);
  }
  // An older copy that is a whole folder is kept; the file then stays where it is.
  fs::remove_all(bad);
  fs::create_directories(bad / "keep");
  writeFile(file, "[]");
  UserDefaults d(file);
  EXPECT_FALSE(d.get("k"));
  EXPECT_TRUE(fs::exists(bad / "keep"));
}

TEST_F(UserDefaultsTest, TemporaryFilesOfAKilledWriteGoAtStart) {
  const fs::path file = root_ / "defaults.json";
  writeFile(file, "{\"k\":1}");
  // Both the mkstemp names of earlier builds and today's.
  for (const char* name : {"defaults.json.Ab12Cd", "defaults.json.tmp.x9Y8z7", "defaults.json.bad",
                           "defaults.json.Ab12C", "defaults.json.Ab-2Cd", "other.json.Ab12Cd"})
    writeFile(root_ / name, "{");
  fs::create_directory(root_ / "defaults.json.FOLDER");
  UserDefaults d(file);
  EXPECT_EQ(d.get("k"), Json(1));
  EXPECT_EQ(names(root_), (std::vector<std::string>{"defaults.json", "defaults.json.Ab-2Cd", "defaults.json.Ab12C",
                                                    "defaults.json.FOLDER", "defaults.json.bad",
                                                    "other.json.Ab12Cd"}));
  EXPECT_TRUE(d.set("k", 2));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
      << "the user's tabs and logins are nobody else's business";
}

TEST_F(UserDefaultsTest, FailedWriteAnswersFalseKeepsValueAndLeavesNoTempFile) {
  // A folder where the file should be: the final rename cannot replace it.
  const fs::path file = root_ / "defaults.json";
  UserDefaults d(file);
  fs::create_directories(file / "inside");
  EXPECT_FALSE(d.set("k", 1));
  EXPECT_EQ(d.get("k"), Json(1));
  EXPECT_EQ(names(root_), std::vector<std::string>{"defaults.json"});

  // A regular file where a parent folder should be.
  writeFile(root_ / "plain", "x");
  UserDefaults nested(root_ / "plain" / "defaults.json");
  EXPECT_FALSE(nested.set("k", 1));
}

}  // namespace
}  // namespace orv
