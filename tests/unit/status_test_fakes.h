#pragma once
// The status item, notifier, launcher entry and application as the status and quit tests see
// them, and a delegate launched on them.
#include <memory>
#include <string>
#include <vector>

#include "unit/app_fakes.h"

namespace orv::test {

struct ShellLog {
  // Status item
  bool itemMade = false;
  StatusItemLook look;
  CommandHandler itemCommands;
  std::vector<std::string> titles;
  std::vector<std::vector<MenuRow>> menus;
  std::vector<std::string> tooltips;
  std::vector<std::int64_t> badges;
  // Notifier
  std::function<void(bool)> authorize;
  std::function<void(const std::string&)> click;
  std::vector<Notification> posted;
  // Launcher
  std::vector<std::optional<std::int64_t>> counts;
  std::vector<MenuRow> quicklist;
  CommandHandler quicklistCommands;
  // Application
  std::vector<Menu> menuBar;
  CommandHandler menuBarCommands;
  int minimized = 0;
  int terminated = 0;
  std::vector<std::vector<std::string>> started;
};

class FakeStatusItem : public StatusItem {
public:
  explicit FakeStatusItem(ShellLog& log) : log_(log) {}
  void setTitle(const std::string& title) override { log_.titles.push_back(title); }
  void setMenu(const std::vector<MenuRow>& rows) override { log_.menus.push_back(rows); }
  void setTooltip(const std::string& text) override { log_.tooltips.push_back(text); }
  void setBadge(std::int64_t count) override { log_.badges.push_back(count); }

private:
  ShellLog& log_;
};

class FakeNotifier : public Notifier {
public:
  explicit FakeNotifier(ShellLog& log) : log_(log) {}
  void requestAuthorization(std::function<void(bool)> answer) override { log_.authorize = answer; }
  void setClickHandler(std::function<void(const std::string&)> onClick) override {
    log_.click = onClick;
  }
  void post(const Notification& n) override { log_.posted.push_back(n); }

private:
  ShellLog& log_;
};

class FakeLauncher : public LauncherEntry {
public:
  explicit FakeLauncher(ShellLog& log) : log_(log) {}
  void setCount(std::optional<std::int64_t> count) override { log_.counts.push_back(count); }
  void setQuicklist(const std::vector<MenuRow>& rows, CommandHandler onCommand) override {
    log_.quicklist = rows;
    log_.quicklistCommands = onCommand;
  }

private:
  ShellLog& log_;
};

class FakeAppControl : public AppControl {
public:
  explicit FakeAppControl(ShellLog& log) : log_(log) {}
  void setMenuBar(const std::vector<Menu>& menus, CommandHandler onCommand) override {
    log_.menuBar = menus;
    log_.menuBarCommands = onCommand;
  }
  void minimizeMainWindow() override { ++log_.minimized; }
  void terminate() override { ++log_.terminated; }
  bool startDetached(const std::vector<std::string>& argv) override {
    log_.started.push_back(argv);
    return true;
  }

private:
  ShellLog& log_;
};

class ShellFixture : public DelegateFixture {
public:
  std::shared_ptr<AppDelegate> launchShell() {
    auto d = std::make_shared<AppDelegate>(
        AppDelegate::Platform{
            .scheduler = scheduler,
            .http = http,
            .desktop = desktop,
            .makeMainWindow = [this](AppDelegate&) { return std::make_unique<FakeWindow>(window); },
            .makeStatusItem =
                [this](const StatusItemLook& look, CommandHandler commands) {
                  shell.itemMade = true;
                  shell.look = look;
                  shell.itemCommands = commands;
                  return std::make_shared<FakeStatusItem>(shell);
                },
            .notifier = &notifier,
            .launcher = &launcher,
            .appControl = &app,
        },
        parseLaunchArgs({"http://127.0.0.1:9/", dir.str(), "1.0"}));
    d->applicationDidFinishLaunching();
    return d;
  }

  ShellLog shell;
  FakeNotifier notifier{shell};
  FakeLauncher launcher{shell};
  FakeAppControl app{shell};
};

}  // namespace orv::test
