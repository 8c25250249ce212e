#pragma once
// The window the shop, publishing and tool back offices share: an optional header strip in the
// window's accent, a first bar of tab buttons followed by the owner's own buttons, a second bar
// with a one-line state beside it, and the web views stacked below, one shown. It draws a
// BarsModel and reports clicks; what the tabs mean stays with each window's owner.
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tab_bars.h"
#include "platform/linux/size_memory.h"
#include "platform/user_defaults.h"
#include "util/rgba.h"
#include "web/web_engine.h"

namespace orv {

// A plain button at the end of the first bar ("＋", "↻ 刷新", …).
struct BarAction {
  std::string title;
  std::string toolTip;  // "" for none
  std::function<void()> pressed;
  bool framed = true;  // false: drawn without a frame, like the tab buttons around it
  int width = -1;      // the least width; -1 for the title's own
};

struct TwoBarLook {
  std::string title;
  int width = 1280, height = 860;  // the starting size
  int minWidth = 900, minHeight = 600;
  // The header strip, in white on `accent`; none when either is missing.
  std::string header;
  std::optional<Rgba> accent;
  std::vector<BarAction> actions;
  // The least width of a tab button that has no ×, on each bar.
  int platWidth = 100, subWidth = 120;
  std::string closeToolTip;  // on the × of closable tabs; "" for none
};

// What the window tells its owner; the owner makes these weak.
struct TwoBarEvents {
  std::function<void(const std::string& key)> select;  // a tab button of either bar
  std::function<void(const std::string& key)> close;   // its ×
  // A click or key press anywhere in the window, before the window handles it.
  std::function<void()> userInput;
};

class TwoBarWindow {
public:
  TwoBarWindow(TwoBarLook look, TwoBarEvents events);
  ~TwoBarWindow();
  TwoBarWindow(const TwoBarWindow&) = delete;
  TwoBarWindow& operator=(const TwoBarWindow&) = delete;

  // Closing only hides it: the web views stay loaded and logged in. Dialogs go on top of it.
  GtkWindow* window() const { return window_; }

  // Bars equal to the ones on screen are kept as they are; the state line always follows.
  void draw(const BarsModel& model);
  void setStateLine(const std::string& text);
  // GTK windows have no subtitle of their own: it follows the title.
  void setTitles(const std::string& title, const std::string& subtitle);

  // Web views lie on top of each other; an inactive one is not seen and takes no input, but
  // keeps loading and running its scripts.
  void addWeb(WebView& view);
  void removeWeb(WebView& view);
  void setActive(WebView& view, bool active);

  // Keeps the size in `defaults` under `name`; a size saved by an earlier run replaces the
  // starting size. Only the first call counts.
  void autosaveSize(const std::string& name, std::shared_ptr<UserDefaults> defaults);

  bool visible() const;
  bool miniaturized() const;
  bool isKey() const;
  void present();
  // Out of the way without taking focus: minimised.
  void orderBackAndMiniaturize();

  // A menu popped up under the tab button `key` of the bars on screen; `chosen` gets the row's
  // index. Nothing when there is no such button.
  void popUpMenu(const std::string& key, const std::vector<MenuItem>& items, std::function<void(int)> chosen);

private:
  GtkWidget* tabButton(const TabButton& b, int leastWidth);
  GtkWidget* actionButton(const BarAction& action);
  GtkWidget* header();

  TwoBarLook look_;
  TwoBarEvents events_;
  GtkWindow* window_ = nullptr;
  GtkWidget* platBar_ = nullptr;
  GtkWidget* subBar_ = nullptr;
  GtkWidget* stateLabel_ = nullptr;
  GtkWidget* container_ = nullptr;
  std::map<WebView*, GtkWidget*> webs_;
  std::map<std::string, GtkWidget*> buttons_;
  std::optional<BarsModel> drawn_;  // the bars on screen
  std::shared_ptr<UserDefaults> defaults_;  // before size_, which refers to it
  std::optional<SizeMemory> size_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();  // for work put off to the main loop
};

}  // namespace orv
