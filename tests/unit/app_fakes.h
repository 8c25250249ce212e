#pragma once
// The main window, the publishing page window and the desktop as the delegate's tests see them.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_delegate.h"
#include "fakes/fake_file_watcher.h"
#include "fakes/fake_http.h"
#include "fakes/temp_dir.h"
#include "fakes/virtual_scheduler.h"

namespace orv::test {

struct WindowLog {
  int presented = 0;
  std::vector<std::pair<std::string, bool>> splashes;
  std::vector<std::string> loads;      // the service UI from its base URL
  std::vector<std::string> pageLoads;  // any other page
  std::vector<std::string> titles;
  std::vector<std::string> scripts;
  double zoom = 1.0;
  int reloads = 0;
  bool canMakePublishWindow = true;
  int publishWindowsMade = 0;
  int publishPresented = 0;
  std::vector<std::string> publishLoads;
};

class FakePublishWindow : public PageWindow {
public:
  explicit FakePublishWindow(WindowLog& log) : log_(log) {}
  void present() override { ++log_.publishPresented; }
  void load(const Url& url) override { log_.publishLoads.push_back(url.str()); }

private:
  WindowLog& log_;
};

class FakeWindow : public MainWindow {
public:
  explicit FakeWindow(WindowLog& log) : log_(log) {}
  void present() override { ++log_.presented; }
  void showSplash(const std::string& text, bool error) override {
    log_.splashes.emplace_back(text, error);
  }
  void loadService(const Url& base) override { log_.loads.push_back(base.str()); }
  void load(const Url& url) override { log_.pageLoads.push_back(url.str()); }
  void setTitle(const std::string& title) override { log_.titles.push_back(title); }
  void evaluate(const std::string& script) override { log_.scripts.push_back(script); }
  double zoom() const override { return log_.zoom; }
  void setZoom(double zoom) override { log_.zoom = zoom; }
  void reload() override { ++log_.reloads; }
  std::unique_ptr<PageWindow> makePublishWindow() override {
    if (!log_.canMakePublishWindow) return nullptr;
    ++log_.publishWindowsMade;
    return std::make_unique<FakePublishWindow>(log_);
  }

private:
  WindowLog& log_;
};

class FakeDesktop : public Desktop {
public:
  void onPowerOff(std::function<void()> action) override { powerOff = std::move(action); }
  bool inhibitIdleSleep(const std::string& why) override {
    reason = why;
    return true;
  }
  std::uint64_t holdAwake(const std::string& why) override {
    holds.push_back(why);
    return holds.size();
  }
  void releaseAwake(std::uint64_t token) override { released.push_back(token); }
  void openURL(const std::string& url) override { opened.push_back(url); }
  void revealFile(const std::string& path) override { revealed.push_back(path); }
  std::string downloadsFolder() override { return downloads; }

  std::function<void()> powerOff;
  std::string reason;
  std::vector<std::string> holds;        // reasons, token = position + 1
  std::vector<std::uint64_t> released;
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
  std::string downloads = "/nonexistent";
};

// A delegate on fakes, launched with `args`.
class DelegateFixture {
public:
  std::shared_ptr<AppDelegate> launch(std::vector<std::string> args) {
    auto d = std::make_shared<AppDelegate>(
        AppDelegate::Platform{.scheduler = scheduler,
                              .http = http,
                              .desktop = desktop,
                              .makeMainWindow = [this](AppDelegate&) { return std::make_unique<FakeWindow>(window); },
                              .portWatcher = &fileWatcher,
                              .showRequestFolder = requestFolder()},
        parseLaunchArgs(args));
    d->applicationDidFinishLaunching();
    return d;
  }
  std::vector<const FakeHttp::Sent*> to(const std::string& path) { return http.to(path); }
  // The show-request folder of the delegates launched here (not made until a request).
  std::string requestFolder() const { return (runtime.path() / "orvane-shell").string(); }

  TempDir dir;
  TempDir runtime;
  VirtualScheduler scheduler;
  FakeHttp http;
  FakeDesktop desktop;
  FakeFileWatcher fileWatcher;
  WindowLog window;
};

}  // namespace orv::test
