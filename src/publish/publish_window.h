#pragma once
// The publishing window as PublishBackend sees it: it draws a BarsModel, stacks the accounts'
// web views and asks the user. Every answer arrives later on the main loop, never inside the call.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tab_bars.h"
#include "platform/user_defaults.h"
#include "web/web_engine.h"

namespace orv {

// What the window tells its owner; the owner makes these weak.
struct PublishWindowEvents {
  std::function<void(const std::string& key)> select;  // a tab of either bar ("p:" + code, or an account key)
  std::function<void()> addAccount;                    // "＋ 接入内容账号"
  std::function<void()> reload;                        // "↻ 刷新"
};

struct AddAccountAnswer {
  int platform = -1;   // index into the dialog's platform names
  std::string remark;  // as typed
};

class PublishWindow {
public:
  virtual ~PublishWindow() = default;

  virtual void draw(const BarsModel& model) = 0;
  virtual void setStateLine(const std::string& text) = 0;
  virtual void setSubtitle(const std::string& subtitle) = 0;

  // Web views lie on top of each other; an inactive one is not seen and takes no input, but
  // keeps loading and running its scripts.
  virtual void addWeb(WebView& view) = 0;
  virtual void removeWeb(WebView& view) = 0;
  virtual void setActive(WebView& view, bool active) = 0;

  // Keeps the window's size in `defaults` under its autosave name.
  virtual void autosaveSize(const std::string& name, std::shared_ptr<UserDefaults> defaults) = 0;

  virtual bool visible() const = 0;
  // Make it key, bring it to the front and activate the application.
  virtual void present() = 0;
  // On screen without taking focus from what the user works in.
  virtual void orderBack() = 0;

  // One-button message "好" on the window.
  virtual void alert(const std::string& text) = 0;
  // The add-account dialog with the platforms' names; none when cancelled.
  virtual void askAddAccount(const std::vector<std::string>& platforms,
                             std::function<void(std::optional<AddAccountAnswer>)> done) = 0;
  // A page's alert, confirm ("确定" / "取消"; true for "确定") and file chooser (files only,
  // several when `multiple`; none when cancelled). Each answers exactly once.
  virtual void pageAlert(const std::string& message, std::function<void()> done) = 0;
  virtual void pageConfirm(const std::string& message, std::function<void(bool)> done) = 0;
  virtual void chooseFiles(bool multiple,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};

}  // namespace orv
