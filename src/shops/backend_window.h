#pragma once
// The shop backend window as ShopMonitor sees it: it draws a BarsModel, stacks the tabs' web
// views, and asks the user. Every answer arrives later on the main loop, never inside the call.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/user_defaults.h"
#include "shops/bars_model.h"
#include "web/web_engine.h"

namespace orv {

// What the window tells its owner; the owner makes these weak.
struct BackendWindowEvents {
  std::function<void(const std::string& key)> select;  // a button of either bar ("g:" + plat or a key)
  std::function<void(const std::string& key)> close;   // its ×
  std::function<void()> addTab;                        // "＋"
  std::function<void()> reload;                        // "↻ 刷新"
  // A click or key press anywhere in the window, before the window handles it.
  std::function<void()> userInput;
};

struct Question {
  std::string message;
  std::string informative;
  std::string confirm;  // the first button
  std::string cancel = "取消";
};

struct AddTabDialog {
  std::vector<std::string> choices;  // the pop-up's items: preset names, then "放回：" items
  std::vector<std::pair<std::string, std::string>> fills;  // (name, URL) each choice fills in
};

struct AddTabAnswer {
  int choice = 0;
  std::string name;
  std::string url;
  bool own = true;
};

class BackendWindow {
public:
  virtual ~BackendWindow() = default;

  virtual void draw(const BarsModel& model) = 0;
  virtual void setStateLine(const std::string& text) = 0;
  virtual void setTitles(const std::string& title, const std::string& subtitle) = 0;

  // Web views lie on top of each other in the content area; an inactive one is not seen and
  // takes no input, but keeps loading and running its scripts.
  virtual void addWeb(WebView& view) = 0;
  virtual void removeWeb(WebView& view) = 0;
  virtual void setActive(WebView& view, bool active) = 0;

  // Keeps the window's size in `defaults` under its autosave name; a size saved by an earlier
  // run replaces the starting size.
  virtual void autosaveSize(const std::string& name, std::shared_ptr<UserDefaults> defaults) = 0;

  virtual bool visible() const = 0;
  virtual bool miniaturized() const = 0;
  virtual bool isKey() const = 0;
  // Make it key, bring it to the front and activate the application.
  virtual void present() = 0;
  // Out of the way without taking focus: behind the others, minimised.
  virtual void orderBackAndMiniaturize() = 0;

  // One-button message "好": a sheet when the window is visible, else on its own.
  virtual void alert(const std::string& text) = 0;
  virtual void ask(const Question& question, std::function<void(bool confirmed)> done) = 0;
  // A page's alert ("好") and confirm ("确定" first, then "取消"; true for "确定"), modal on
  // the window, and a page's file chooser (files only, several when `multiple`; none when
  // cancelled). Each answers exactly once, also when the window goes first.
  virtual void pageAlert(const std::string& message, std::function<void()> done) = 0;
  virtual void pageConfirm(const std::string& message, std::function<void(bool)> done) = 0;
  virtual void chooseFiles(bool multiple,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  // none when cancelled.
  virtual void askAddTab(const AddTabDialog& dialog, std::function<void(std::optional<AddTabAnswer>)> done) = 0;
  // Pops a menu up under a platform button; `chosen` gets the item's index.
  virtual void popUpMenu(const std::string& buttonKey, const std::vector<MenuItem>& items,
                         std::function<void(int index)> chosen) = 0;
};

}  // namespace orv
