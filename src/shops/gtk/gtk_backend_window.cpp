#include "shops/gtk/gtk_backend_window.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "app/gtk/gtk_panels.h"
#include "app/gtk/two_bar_window.h"

namespace orv {
namespace {

class GtkBackendWindow : public BackendWindow {
public:
  explicit GtkBackendWindow(BackendWindowEvents events)
      : bars_(look(events), {events.select, events.close, events.userInput}), window_(bars_.window()) {
    panels_ = std::make_unique<GtkPanels>(window_);
  }

  void draw(const BarsModel& model) override { bars_.draw(model); }
  void setStateLine(const std::string& text) override { bars_.setStateLine(text); }
  void setTitles(const std::string& title, const std::string& subtitle) override { bars_.setTitles(title, subtitle); }

  void addWeb(WebView& view) override { bars_.addWeb(view); }
  void removeWeb(WebView& view) override { bars_.removeWeb(view); }
  void setActive(WebView& view, bool active) override { bars_.setActive(view, active); }

  void autosaveSize(const std::string& name, std::shared_ptr<UserDefaults> defaults) override {
    bars_.autosaveSize(name, std::move(defaults));
  }

  bool visible() const override { return bars_.visible(); }
  bool miniaturized() const override { return bars_.miniaturized(); }
  bool isKey() const override { return bars_.isKey(); }
  void present() override { bars_.present(); }
  void orderBackAndMiniaturize() override { bars_.orderBackAndMiniaturize(); }

  void alert(const std::string& text) override { showMessage(visible() ? window_ : nullptr, text); }

  void ask(const Question& q, std::function<void(bool)> done) override {
    GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                               "%s", q.message.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", q.informative.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), q.confirm.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), q.cancel.c_str(), GTK_RESPONSE_CANCEL);
    auto* held = new std::function<void(bool)>(std::move(done));
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                            auto* f = static_cast<std::function<void(bool)>*>(data);
                            auto run = std::move(*f);
                            gtk_window_destroy(GTK_WINDOW(d));
                            if (run) run(response == GTK_RESPONSE_ACCEPT);
                          }),
                          held, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
                          GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
  }

  // The pages' dialogs are the main window's kind, on this window; a dialog still open when
  // the window goes is answered as dismissed.
  void pageAlert(const std::string& message, std::function<void()> done) override {
    panels_->alert(message, std::move(done));
  }
  void pageConfirm(const std::string& message, std::function<void(bool)> done) override {
    panels_->confirm(message, std::move(done));
  }
  void chooseFiles(bool multiple, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    panels_->openFiles(multiple, std::move(done));
  }

  void askAddTab(const AddTabDialog& spec, std::function<void(std::optional<AddTabAnswer>)> done) override;

  void popUpMenu(const std::string& buttonKey, const std::vector<MenuItem>& items,
                 std::function<void(int)> chosen) override {
    bars_.popUpMenu(buttonKey, items, std::move(chosen));
  }

private:
  static TwoBarLook look(const BackendWindowEvents& events) {
    TwoBarLook look;
    look.title = "智能Orvane后台";
    look.width = 1320;
    look.height = 880;
    look.minWidth = 960;
    look.minHeight = 620;
    look.closeToolTip = "关闭这个界面";
    look.actions.push_back({"＋", "添加一个界面", events.addTab, false, 30});
    look.actions.push_back({"↻ 刷新", "重新打开当前界面，显示后台最新的内容（Ctrl+R）", events.reload});
    return look;
  }

  TwoBarWindow bars_;
  GtkWindow* window_;  // the bars' window, for this window's own dialogs
  std::unique_ptr<GtkPanels> panels_;
};

struct AddTabState {
  AddTabDialog spec;
  std::function<void(std::optional<AddTabAnswer>)> done;
  GtkWidget *dialog, *choice, *name, *url, *own;
  bool answered = false;
};

void GtkBackendWindow::askAddTab(const AddTabDialog& spec, std::function<void(std::optional<AddTabAnswer>)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(visible() ? window_ : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_NONE, "添加一个界面");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "新界面单独登录，登录后一直保持，不用再登。勾选「独立登录」可以在这个界面登另一个账号或店铺，和其他界面互不影响。");
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_size_request(box, 380, 116);
  std::vector<const char*> names;
  for (const auto& c : spec.choices) names.push_back(c.c_str());
  names.push_back(nullptr);
  GtkWidget* choice = gtk_drop_down_new_from_strings(names.data());
  GtkWidget* name = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(name), "界面名字，例如：工厂店抖店后台");
  GtkWidget* url = gtk_entry_new();
  const std::string placeholder = "网址，例如 " + catalog::doudianRoot();
  gtk_entry_set_placeholder_text(GTK_ENTRY(url), placeholder.c_str());
  GtkWidget* own = gtk_check_button_new_with_label("独立登录（可登录另一个账号 / 店铺）");
  gtk_check_button_set_active(GTK_CHECK_BUTTON(own), TRUE);
  for (GtkWidget* w : {choice, name, url, own}) gtk_box_append(GTK_BOX(box), w);
  gtk_box_append(GTK_BOX(area), box);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "添加", GTK_RESPONSE_ACCEPT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "取消", GTK_RESPONSE_CANCEL);

  auto* state = new AddTabState{spec, std::move(done), dialog, choice, name, url, own};
  auto fill = [](AddTabState* s) {
    const guint i = gtk_drop_down_get_selected(GTK_DROP_DOWN(s->choice));
    if (i >= s->spec.fills.size()) return;
    gtk_editable_set_text(GTK_EDITABLE(s->name), s->spec.fills[i].first.c_str());
    gtk_editable_set_text(GTK_EDITABLE(s->url), s->spec.fills[i].second.c_str());
  };
  fill(state);
  g_signal_connect(choice, "notify::selected", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer p) {
                     auto* s = static_cast<AddTabState*>(p);
                     const guint i = gtk_drop_down_get_selected(GTK_DROP_DOWN(s->choice));
                     if (i >= s->spec.fills.size()) return;
                     const bool custom = s->spec.fills[i].second.empty() && i < s->spec.choices.size() &&
                                         s->spec.choices[i] == "自定义网址";
                     gtk_editable_set_text(GTK_EDITABLE(s->name), custom ? "" : s->spec.fills[i].first.c_str());
                     gtk_editable_set_text(GTK_EDITABLE(s->url), s->spec.fills[i].second.c_str());
                   }),
                   state);
  g_signal_connect_data(dialog, "response", G_CALLBACK((+[](GtkDialog* d, int response, gpointer p) {
                          auto* s = static_cast<AddTabState*>(p);
                          std::optional<AddTabAnswer> answer;
                          if (response == GTK_RESPONSE_ACCEPT)
                            answer = AddTabAnswer{static_cast<int>(gtk_drop_down_get_selected(GTK_DROP_DOWN(s->choice))),
                                                  gtk_editable_get_text(GTK_EDITABLE(s->name)),
                                                  gtk_editable_get_text(GTK_EDITABLE(s->url)),
                                                  static_cast<bool>(gtk_check_button_get_active(GTK_CHECK_BUTTON(s->own)))};
                          auto done = std::move(s->done);
                          gtk_window_destroy(GTK_WINDOW(d));
                          if (done) done(answer);
                        })),
                        state, +[](gpointer p, GClosure*) { delete static_cast<AddTabState*>(p); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

void showGtkAlert(const std::string& text) { showMessage(nullptr, text); }

std::unique_ptr<BackendWindow> makeGtkBackendWindow(BackendWindowEvents events) {
  return std::make_unique<GtkBackendWindow>(std::move(events));
}

}  // namespace orv
