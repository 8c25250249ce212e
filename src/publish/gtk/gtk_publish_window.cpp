#include "publish/gtk/gtk_publish_window.h"

#include <gtk/gtk.h>

#include "app/gtk/gtk_panels.h"
#include "app/gtk/two_bar_window.h"
#include "publish/publish_model.h"

namespace orv {
namespace {

struct AddAccountState {
  std::function<void(std::optional<AddAccountAnswer>)> done;
  GtkWidget *choice, *remark;
};

class GtkPublishWindow : public PublishWindow {
public:
  explicit GtkPublishWindow(PublishWindowEvents events)
      : bars_(look(events), {events.select, nullptr, nullptr}), window_(bars_.window()),
        panels_(std::make_unique<GtkPanels>(window_)) {}

  void draw(const BarsModel& model) override { bars_.draw(model); }
  void setStateLine(const std::string& text) override { bars_.setStateLine(text); }
  void setSubtitle(const std::string& subtitle) override { bars_.setTitles(title, subtitle); }

  void addWeb(WebView& view) override { bars_.addWeb(view); }
  void removeWeb(WebView& view) override { bars_.removeWeb(view); }
  void setActive(WebView& view, bool active) override { bars_.setActive(view, active); }
  void autosaveSize(const std::string& name, std::shared_ptr<UserDefaults> defaults) override {
    bars_.autosaveSize(name, std::move(defaults));
  }

  bool visible() const override { return bars_.visible(); }
  void present() override { bars_.present(); }
  // A window cannot put itself behind the others here; shown minimised it takes no focus.
  void orderBack() override { bars_.orderBackAndMiniaturize(); }

  void alert(const std::string& text) override { showMessage(visible() ? window_ : nullptr, text); }
  void askAddAccount(const std::vector<std::string>& platforms,
                     std::function<void(std::optional<AddAccountAnswer>)> done) override;
  void pageAlert(const std::string& message, std::function<void()> done) override {
    panels_->alert(message, std::move(done));
  }
  void pageConfirm(const std::string& message, std::function<void(bool)> done) override {
    panels_->confirm(message, std::move(done));
  }
  void chooseFiles(bool multiple, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    panels_->openFiles(multiple, std::move(done));
  }

  static constexpr const char* title = "智能Orvane · 内容发布后台";

private:
  static TwoBarLook look(const PublishWindowEvents& events) {
    TwoBarLook look;
    look.title = title;
    look.header = "内容发布后台 · 只放内容账号（抖音、小红书、视频号、头条号、微博），每个账号单独登录";
    look.accent = pub::accent;
    look.actions.push_back(
        {"＋ 接入内容账号", "只能接入内容账号（抖音、小红书、视频号、头条号、微博）", events.addAccount});
    look.actions.push_back({"↻ 刷新", "", events.reload});
    return look;
  }

  TwoBarWindow bars_;
  GtkWindow* window_;
  std::unique_ptr<GtkPanels> panels_;
};

void GtkPublishWindow::askAddAccount(const std::vector<std::string>& platforms,
                                     std::function<void(std::optional<AddAccountAnswer>)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(visible() ? window_ : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_NONE, "接入一个内容账号");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "选平台，填一个备注名（比如「工厂号」）。接入后马上打开这个账号自己的后台，你在里面扫码 / 登录；用账号密码登录成功的，"
      "账号密码记在这台电脑的钥匙串里，下次掉线自动填好（不替你点登录），移除账号才删。不存验证码。");
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_set_size_request(box, 340, 60);
  std::vector<const char*> names;
  for (const auto& p : platforms) names.push_back(p.c_str());
  names.push_back(nullptr);
  GtkWidget* choice = gtk_drop_down_new_from_strings(names.data());
  GtkWidget* remark = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(remark), "备注名，例如：工厂号");
  gtk_entry_set_activates_default(GTK_ENTRY(remark), TRUE);
  gtk_box_append(GTK_BOX(box), choice);
  gtk_box_append(GTK_BOX(box), remark);
  gtk_box_append(GTK_BOX(area), box);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "接入并打开", GTK_RESPONSE_ACCEPT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "取消", GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  auto* state = new AddAccountState{std::move(done), choice, remark};
  g_signal_connect_data(dialog, "response", G_CALLBACK((+[](GtkDialog* d, int response, gpointer p) {
                          auto* s = static_cast<AddAccountState*>(p);
                          std::optional<AddAccountAnswer> answer;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            const guint i = gtk_drop_down_get_selected(GTK_DROP_DOWN(s->choice));
                            answer = AddAccountAnswer{i == GTK_INVALID_LIST_POSITION ? -1 : static_cast<int>(i),
                                                      gtk_editable_get_text(GTK_EDITABLE(s->remark))};
                          }
                          auto done = std::move(s->done);
                          gtk_window_destroy(GTK_WINDOW(d));
                          if (done) done(answer);
                        })),
                        state, +[](gpointer p, GClosure*) { delete static_cast<AddAccountState*>(p); },
                        GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
  gtk_widget_grab_focus(remark);
}

}  // namespace

std::unique_ptr<PublishWindow> makeGtkPublishWindow(PublishWindowEvents events) {
  return std::make_unique<GtkPublishWindow>(std::move(events));
}

}  // namespace orv
