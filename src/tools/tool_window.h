#pragma once
// A tool back office's window as ToolBackend sees it: it draws a BarsModel, stacks the shops' web
// views and answers the pages' dialogs. Every answer arrives later on the main loop, never inside
// the call.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tab_bars.h"
#include "platform/user_defaults.h"
#include "util/rgba.h"
#include "web/web_engine.h"

namespace orv {

struct ToolLook {
  std::string title;   // "智能Orvane · " + the back office's name
  std::string header;  // the strip across the top, in white on `accent`
  Rgba accent;
};

// What the window tells its owner; the owner makes these weak.
struct ToolWindowEvents {
  std::function<void(const std::string& key)> select;  // a button of either bar
  std::function<void()> reload;                        // "↻ 刷新"
};

class ToolWindow {
public:
  virtual ~ToolWindow() = default;

  virtual void draw(const BarsModel& model) = 0;
  virtual void setStateLine(const std::string& text) = 0;
  virtual void setSubtitle(const std::string& subtitle) = 0;

  // Web views lie on top of each other; an inactive one is not seen and takes no input.
  virtual void addWeb(WebView& view) = 0;
  virtual void setActive(WebView& view, bool active) = 0;

  // Keeps the window's size in `defaults` under its autosave name.
  virtual void autosaveSize(const std::string& name, std::shared_ptr<UserDefaults> defaults) = 0;

  virtual bool visible() const = 0;
  // Make it key, bring it to the front and activate the application.
  virtual void present() = 0;

  // A page's alert, confirm ("确定" / "取消"; true for "确定") and file chooser (files only,
  // several when `multiple`; none when cancelled). Each answers exactly once.
  virtual void pageAlert(const std::string& message, std::function<void()> done) = 0;
  virtual void pageConfirm(const std::string& message, std::function<void(bool)> done) = 0;
  virtual void chooseFiles(bool multiple,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};

}  // namespace orv
