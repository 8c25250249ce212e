// Starting with the session: the autostart entry's command line, written so that the desktop
// reads back exactly the arguments this copy was started with, and the menu row that switches it.
#include "app/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/menus.h"
#include "unit/status_test_fakes.h"
#include "util/files.h"

namespace orv::test {
namespace {

// The command line as the desktop reads it from the entry: the string value's escapes first,
// then "%%", then the quoting.
std::vector<std::string> readBack(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    std::string line = exec ? exec : "";
    g_free(exec);
    for (std::size_t at = line.find("%%"); at != std::string::npos; at = line.find("%%", at + 1)) line.erase(at, 1);
    gchar** parsed = nullptr;
    if (g_shell_parse_argv(line.c_str(), nullptr, &parsed, nullptr)) {
      for (gchar** a = parsed; *a; ++a) argv.emplace_back(*a);
      g_strfreev(parsed);
    }
  }
  g_key_file_free(file);
  return argv;
}

TEST(Autostart, ExecArgumentsAsWritten) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"orvane-shell", "orvane-shell"},
      {"http://127.0.0.1:8765/", "http://127.0.0.1:8765/"},
      {"", "\"\""},
      {"50%", "50%%"},
      {"/数据 文件夹", "\"/数据 文件夹\""},
      {"a$b", "\"a\\\\$b\""},
      {"say \"hi\"", "\"say \\\\\"hi\\\\\"\""},
      {"a\\b", "\"a\\\\\\\\b\""},
      {"it's", "\"it's\""},
      {"`x`", "\"\\\\`x\\\\`\""},
      {"a\nb", std::nullopt},
      {"a\tb", std::nullopt},
      {"a\rb", std::nullopt},
      {std::string("a\x01", 2), std::nullopt},
      {"a\x7f", std::nullopt},
      {"\xff\xfe", std::nullopt},
  };
  for (const auto& [arg, written] : cases) EXPECT_EQ(execArgument(arg), written) << arg;
}

TEST(Autostart, TheDesktopReadsBackTheSameCommandLine) {
  const std::string hostile = "/tmp/my data/\"q\" 'single' $HOME `id` back\\slash 100% ~;|&<>*?#()=";
  const LaunchArgs args = parseLaunchArgs({"http://127.0.0.1:9000/", hostile, "1.2 beta"});
  const auto command = autostartCommand("/opt/智能 Orvane/智能Orvane窗口", args);
  EXPECT_EQ(command, (std::vector<std::string>{"/opt/智能 Orvane/智能Orvane窗口", "http://127.0.0.1:9000/",
                                               hostile, "1.2 beta", "--hidden"}));
  const auto entry = autostartEntry(command);
  ASSERT_TRUE(entry);
  EXPECT_EQ(readBack(*entry), command);
  EXPECT_NE(entry->find("\nType=Application\n"), std::string::npos);

  // "--hidden" never takes a position: a copy given only its address writes all three.
  EXPECT_EQ(autostartCommand("orvane-shell", parseLaunchArgs({"http://127.0.0.1:9000/"})),
            (std::vector<std::string>{"orvane-shell", "http://127.0.0.1:9000/", "", "", "--hidden"}));
  EXPECT_EQ(readBack(*autostartEntry(autostartCommand("orvane-shell", parseLaunchArgs({"http://127.0.0.1:9000/"})))),
            (std::vector<std::string>{"orvane-shell", "http://127.0.0.1:9000/", "", "", "--hidden"}));
  EXPECT_EQ(autostartCommand("orvane-shell", parseLaunchArgs({})),
            (std::vector<std::string>{"orvane-shell", "--hidden"}));

  // A line feed in the data folder cannot be written: no entry at all.
  EXPECT_FALSE(autostartEntry(autostartCommand("orvane-shell", parseLaunchArgs({"http://h/", "/a\nExec=evil"}))));
}

TEST(Autostart, OnOffAndWhatIsFoundInItsPlace) {
  TempDir dir;
  const std::string path = (dir.path() / "autostart" / "org.orvane.Shell.desktop").string();
  EXPECT_FALSE(autostartOn(path));
  ASSERT_TRUE(setAutostart(path, true, {"orvane-shell", "--hidden"}));
  EXPECT_TRUE(autostartOn(path));
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  EXPECT_TRUE(setAutostart(path, false, {}));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(setAutostart(path, false, {})) << "already off";

  EXPECT_FALSE(setAutostart(path, true, {"orvane-shell", "/a\nb", "--hidden"}));
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing written for a command it cannot write";

  // Switched off by the desktop's own settings, a folder or a FIFO: not on.
  dir.write("autostart/org.orvane.Shell.desktop", "[Desktop Entry]\nExec=x\nHidden=true\r\n");
  EXPECT_FALSE(autostartOn(path));
  ASSERT_TRUE(setAutostart(path, true, {"orvane-shell", "--hidden"}));
  EXPECT_TRUE(autostartOn(path)) << "turning it on replaces a switched-off entry";
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_FALSE(autostartOn(path));
  EXPECT_FALSE(setAutostart(path, true, {"orvane-shell", "--hidden"}));
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(autostartOn(path));
}

TEST(Autostart, TheMenuRowSwitchesItAndShowsItsMark) {
  TempDir dir;
  VirtualScheduler scheduler;
  FakeHttp http;
  FakeDesktop desktop;
  WindowLog window;
  ShellLog shell;
  FakeAppControl app{shell};
  const std::string path = (dir.path() / "autostart" / "org.orvane.Shell.desktop").string();
  auto d = std::make_shared<AppDelegate>(
      AppDelegate::Platform{.scheduler = scheduler,
                            .http = http,
                            .desktop = desktop,
                            .makeMainWindow = [&](AppDelegate&) { return std::make_unique<FakeWindow>(window); },
                            .appControl = &app,
                            .autostartFile = path,
                            .autostartProgram = "orvane-shell"},
      parseLaunchArgs({"http://127.0.0.1:9/", "/data dir", "2.0"}));
  d->applicationDidFinishLaunching();
  EXPECT_EQ(shell.menuBar, menuBar(false)) << "off by default";
  EXPECT_EQ(shell.menuBar[0].rows.back(), MenuRow::toggle("登录时自动启动", "toggleAutostart", false));

  shell.menuBarCommands("toggleAutostart");
  EXPECT_EQ(shell.menuBar, menuBar(true));
  const auto entry = readRegularFile(path, 1 << 16);
  ASSERT_TRUE(entry);
  EXPECT_EQ(readBack(*entry),
            (std::vector<std::string>{"orvane-shell", "http://127.0.0.1:9/", "/data dir", "2.0", "--hidden"}));

  shell.menuBarCommands("toggleAutostart");
  EXPECT_EQ(shell.menuBar, menuBar(false));
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace orv::test
