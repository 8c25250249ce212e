#include "tools/gtk/gtk_tool_window.h"

#include <gtk/gtk.h>

#include "app/gtk/gtk_panels.h"
#include "app/gtk/two_bar_window.h"

namespace orv {
namespace {

class GtkToolWindow : public ToolWindow {
public:
  GtkToolWindow(const ToolLook& look, ToolWindowEvents events)
      : title_(look.title), bars_(twoBarLook(look, events), {events.select, nullptr, nullptr}),
        window_(bars_.window()), panels_(std::make_unique<GtkPanels>(window_)) {}

  void draw(const BarsModel& model) override { bars_.draw(model); }
  void setStateLine(const std::string& text) override { bars_.setStateLine(text); }
  void setSubtitle(const std::string& subtitle) override { bars_.setTitles(title_, subtitle); }

  void addWeb(WebView& view) override { bars_.addWeb(view); }
  void setActive(WebView& view, bool active) override { bars_.setActive(view, active); }
  void autosaveSize(const std::string& name, std::shared_ptr<UserDefaults> defaults) override {
    bars_.autosaveSize(name, std::move(defaults));
  }

  bool visible() const override { return bars_.visible(); }
  void present() override { bars_.present(); }

  void pageAlert(const std::string& message, std::function<void()> done) override {
    panels_->alert(message, std::move(done));
  }
  void pageConfirm(const std::string& message, std::function<void(bool)> done) override {
    panels_->confirm(message, std::move(done));
  }
  void chooseFiles(bool multiple, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    panels_->openFiles(multiple, std::move(done));
  }

private:
  static TwoBarLook twoBarLook(const ToolLook& look, const ToolWindowEvents& events) {
    TwoBarLook l;
    l.title = look.title;
    l.header = look.header;
    l.accent = look.accent;
    l.actions.push_back({"↻ 刷新", "", events.reload});
    return l;
  }

  std::string title_;
  TwoBarWindow bars_;
  GtkWindow* window_;
  std::unique_ptr<GtkPanels> panels_;
};

}  // namespace

std::unique_ptr<ToolWindow> makeGtkToolWindow(const ToolLook& look, ToolWindowEvents events) {
  return std::make_unique<GtkToolWindow>(look, std::move(events));
}

}  // namespace orv
