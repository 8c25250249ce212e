#include "shops/gtk/gtk_backend_window.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>

#include "app/gtk/gtk_panels.h"
#include "platform/linux/idle_call.h"
#include "platform/linux/size_memory.h"
#include "web/webkit/widget.h"

namespace orv {
namespace {

constexpr const char* css =
    ".orv-tab{border-radius:8px;background:alpha(black,0.10);}"
    ".orv-tab.selected{background:@theme_base_color;border:1px solid alpha(black,0.15);}"
    ".orv-tab label{font-size:12.5px;color:alpha(currentColor,0.65);}"
    ".orv-tab.selected label{color:@theme_fg_color;}"
    ".orv-tab button.close{padding:0;min-width:20px;min-height:20px;font-size:14px;font-weight:500;}"
    ".orv-state{font-size:12px;color:alpha(currentColor,0.6);}";

constexpr int minWidth = 960, minHeight = 620;

struct Accent {
  std::optional<catalog::Rgba> color;
};

void drawStripe(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
  const auto* accent = static_cast<Accent*>(data);
  if (!accent->color) return;
  cairo_set_source_rgba(cr, accent->color->r, accent->color->g, accent->color->b, accent->color->a);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
}

// Modal on `parent` when it is given, else a window of its own.
void presentAlert(GtkWindow* parent, const std::string& text) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "好", GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

void clear(GtkWidget* box) {
  while (GtkWidget* child = gtk_widget_get_first_child(box)) gtk_box_remove(GTK_BOX(box), child);
}

class GtkBackendWindow : public BackendWindow {
public:
  explicit GtkBackendWindow(BackendWindowEvents events) : events_(std::move(events)) {
    static bool styled = false;
    if (!styled) {
      GtkCssProvider* provider = gtk_css_provider_new();
      gtk_css_provider_load_from_data(provider, css, -1);
      gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(provider);
      styled = true;
    }
    window_ = GTK_WINDOW(gtk_window_new());
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, "智能Orvane后台");
    gtk_window_set_default_size(window_, 1320, 880);
    gtk_widget_set_size_request(GTK_WIDGET(window_), minWidth, minHeight);
    // Closing only hides it: the tabs stay loaded and logged in.
    gtk_window_set_hide_on_close(window_, TRUE);

    GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_margin_top(top, 8);
    gtk_widget_set_margin_start(top, 12);
    gtk_widget_set_margin_end(top, 12);
    tabBar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    tools_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_append(GTK_BOX(top), scrolling(tabBar_));
    gtk_box_append(GTK_BOX(top), tools_);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_top(row, 10);
    gtk_widget_set_margin_bottom(row, 10);
    gtk_widget_set_margin_start(row, 12);
    gtk_widget_set_margin_end(row, 12);
    subBar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    stateLabel_ = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(stateLabel_), PANGO_ELLIPSIZE_END);
    gtk_widget_add_css_class(stateLabel_, "orv-state");
    gtk_box_append(GTK_BOX(row), scrolling(subBar_));
    gtk_box_append(GTK_BOX(row), stateLabel_);
    container_ = gtk_stack_new();
    gtk_widget_set_vexpand(container_, TRUE);
    gtk_widget_set_hexpand(container_, TRUE);
    gtk_box_append(GTK_BOX(root), top);
    gtk_box_append(GTK_BOX(root), row);
    gtk_box_append(GTK_BOX(root), container_);
    gtk_window_set_child(window_, root);

    // Clicks and key presses anywhere in the window, web views included, seen on their way in
    // and passed on untouched.
    GtkEventController* input = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
    g_signal_connect(input, "event", G_CALLBACK((+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
                       const GdkEventType type = gdk_event_get_event_type(event);
                       auto* self = static_cast<GtkBackendWindow*>(data);
                       if ((type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS) && self->events_.userInput)
                         self->events_.userInput();
                       return FALSE;
                     })),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(window_), input);
    panels_ = std::make_unique<GtkPanels>(window_);
  }

  ~GtkBackendWindow() override {
    if (size_) {
      size_->save();
      size_->forget();
    }
    for (auto& [view, widget] : webs_) gtk_stack_remove(GTK_STACK(container_), widget);
    gtk_window_destroy(window_);
    g_object_unref(window_);
  }

  void draw(const BarsModel& model) override {
    // The model is drawn again on every state refresh; with hundreds of service tabs building
    // the bars takes a noticeable time, so bars that did not change are kept as they are.
    if (drawn_ && drawn_->plats == model.plats && drawn_->subs == model.subs) {
      setStateLine(model.stateLine);
      return;
    }
    drawn_ = model;
    clear(tabBar_);
    clear(subBar_);
    clear(tools_);
    buttons_.clear();
    for (const auto& b : model.plats) gtk_box_append(GTK_BOX(tabBar_), tabButton(b, 100));
    for (const auto& b : model.subs) gtk_box_append(GTK_BOX(subBar_), tabButton(b, 120));
    GtkWidget* add = gtk_button_new_with_label("＋");
    gtk_button_set_has_frame(GTK_BUTTON(add), FALSE);
    gtk_widget_set_tooltip_text(add, "添加一个界面");
    gtk_widget_set_size_request(add, 30, -1);
    g_signal_connect(add, "clicked", G_CALLBACK(+[](GtkButton*, gpointer w) {
                       auto* self = static_cast<GtkBackendWindow*>(w);
                       if (self->events_.addTab) self->events_.addTab();
                     }),
                     this);
    GtkWidget* reload = gtk_button_new_with_label("↻ 刷新");
    gtk_widget_set_tooltip_text(reload, "重新打开当前界面，显示后台最新的内容（Ctrl+R）");
    g_signal_connect(reload, "clicked", G_CALLBACK(+[](GtkButton*, gpointer w) {
                       auto* self = static_cast<GtkBackendWindow*>(w);
                       if (self->events_.reload) self->events_.reload();
                     }),
                     this);
    gtk_box_append(GTK_BOX(tools_), add);
    gtk_box_append(GTK_BOX(tools_), reload);
    setStateLine(model.stateLine);
  }

  void setStateLine(const std::string& text) override { gtk_label_set_text(GTK_LABEL(stateLabel_), text.c_str()); }

  void setTitles(const std::string& title, const std::string& subtitle) override {
    // GTK windows have no subtitle of their own: it follows the title.
    const std::string full = subtitle.empty() ? title : title + " — " + subtitle;
    gtk_window_set_title(window_, full.c_str());
  }

  void addWeb(WebView& view) override {
    GtkWidget* widget = webViewWidget(view);
    if (!widget || webs_.count(&view)) return;
    webs_[&view] = widget;
    gtk_stack_add_child(GTK_STACK(container_), widget);
  }

  void removeWeb(WebView& view) override {
    auto it = webs_.find(&view);
    if (it == webs_.end()) return;
    gtk_stack_remove(GTK_STACK(container_), it->second);
    webs_.erase(it);
  }

  void setActive(WebView& view, bool active) override {
    auto it = webs_.find(&view);
    if (it == webs_.end()) return;
    // The stack shows one child; the others are neither drawn nor reachable by the pointer.
    if (active) gtk_stack_set_visible_child(GTK_STACK(container_), it->second);
    gtk_widget_set_can_target(it->second, active);
  }

  void autosaveSize(const std::string& name, std::shared_ptr<UserDefaults> defaults) override {
    if (!defaults || size_) return;
    defaults_ = std::move(defaults);
    size_.emplace(window_, *defaults_, name, minWidth, minHeight);
    if (auto saved = size_->saved()) gtk_window_set_default_size(window_, saved->first, saved->second);
    size_->follow();
    // Hiding on close ends a resize for good: keep it now rather than half a second later.
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                       static_cast<SizeMemory*>(data)->save();
                       return FALSE;
                     }),
                     &*size_);
  }

  bool visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
  bool miniaturized() const override {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    return surface && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
  }
  bool isKey() const override { return visible() && gtk_window_is_active(window_); }
  void present() override { gtk_window_present(window_); }
  void orderBackAndMiniaturize() override {
    gtk_window_minimize(window_);
    gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
  }

  void alert(const std::string& text) override { presentAlert(visible() ? window_ : nullptr, text); }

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
    auto b = buttons_.find(buttonKey);
    if (b == buttons_.end()) return;
    GtkWidget* popover = gtk_popover_new();
    GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    auto shared = std::make_shared<std::function<void(int)>>(std::move(chosen));
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string title = (items[i].checked ? "✓ " : "    ") + items[i].title;
      GtkWidget* item = gtk_button_new_with_label(title.c_str());
      gtk_button_set_has_frame(GTK_BUTTON(item), FALSE);
      auto* data = new std::pair<std::shared_ptr<std::function<void(int)>>, int>(shared, static_cast<int>(i));
      g_object_set_data_full(G_OBJECT(item), "orv-item", data, +[](gpointer p) {
        delete static_cast<std::pair<std::shared_ptr<std::function<void(int)>>, int>*>(p);
      });
      g_signal_connect(item, "clicked", G_CALLBACK((+[](GtkButton* button, gpointer pop) {
                         auto* d = static_cast<std::pair<std::shared_ptr<std::function<void(int)>>, int>*>(
                             g_object_get_data(G_OBJECT(button), "orv-item"));
                         auto f = d->first;
                         const int index = d->second;
                         gtk_popover_popdown(GTK_POPOVER(pop));
                         if (*f) (*f)(index);
                       })),
                       popover);
      gtk_box_append(GTK_BOX(list), item);
    }
    gtk_popover_set_child(GTK_POPOVER(popover), list);
    gtk_widget_set_parent(popover, b->second);
    // A chosen row may rebuild the bars, and the popover goes with its button.
    g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                       idleCallWhileAlive(p, [p] { gtk_widget_unparent(GTK_WIDGET(p)); });
                     }),
                     nullptr);
    gtk_popover_popup(GTK_POPOVER(popover));
  }

private:
  // A bar as wide as its buttons while they fit, scrolled sideways when they do not: a service
  // with hundreds of shops must not make the window wider than the screen (or than X allows).
  static GtkWidget* scrolling(GtkWidget* bar) {
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_NEVER);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), bar);
    return scroller;
  }

  GtkWidget* tabButton(const TabButton& b, int leastWidth) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(box, "orv-tab");
    if (b.selected) gtk_widget_add_css_class(box, "selected");
    gtk_widget_set_overflow(box, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_size_request(box, b.closable ? 120 : leastWidth, 30);
    // The title expands inside the button only: without this the bars' buttons share out the
    // whole row instead of keeping their own width (at most about 230).
    gtk_widget_set_hexpand(box, FALSE);
    GtkWidget* stripe = gtk_drawing_area_new();
    gtk_widget_set_size_request(stripe, 4, -1);
    auto* accent = new Accent{b.accent};
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(stripe), drawStripe, accent,
                                   +[](gpointer p) { delete static_cast<Accent*>(p); });
    gtk_widget_set_visible(stripe, b.accent.has_value());
    GtkWidget* title = gtk_label_new(b.title.c_str());
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(title), 22);
    gtk_widget_set_margin_start(title, b.accent ? 8 : 12);
    gtk_widget_set_hexpand(title, TRUE);
    gtk_widget_set_halign(title, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(box), stripe);
    gtk_box_append(GTK_BOX(box), title);
    if (!b.toolTip.empty()) gtk_widget_set_tooltip_text(box, b.toolTip.c_str());
    auto* key = g_strdup(b.key.c_str());
    g_object_set_data_full(G_OBJECT(box), "orv-key", key, g_free);
    g_object_set_data(G_OBJECT(box), "orv-window", this);
    if (b.closable) {
      GtkWidget* close = gtk_button_new_with_label("×");
      gtk_button_set_has_frame(GTK_BUTTON(close), FALSE);
      gtk_widget_add_css_class(close, "close");
      gtk_widget_set_tooltip_text(close, "关闭这个界面");
      gtk_widget_set_margin_start(close, 4);
      gtk_widget_set_margin_end(close, 6);
      gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
      g_signal_connect(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer tab) {
                         auto* self = static_cast<GtkBackendWindow*>(g_object_get_data(G_OBJECT(tab), "orv-window"));
                         const std::string k = static_cast<const char*>(g_object_get_data(G_OBJECT(tab), "orv-key"));
                         if (self->events_.close) self->events_.close(k);
                       }),
                       box);
      gtk_box_append(GTK_BOX(box), close);
    } else {
      gtk_widget_set_margin_end(title, 12);
    }
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "pressed", G_CALLBACK((+[](GtkGestureClick* g, int, double, double, gpointer) {
                       GtkWidget* tab = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
                       auto* self = static_cast<GtkBackendWindow*>(g_object_get_data(G_OBJECT(tab), "orv-window"));
                       const std::string k = static_cast<const char*>(g_object_get_data(G_OBJECT(tab), "orv-key"));
                       // Selecting rebuilds the bars: let the click finish first. The window
                       // may be dropped before then.
                       idleCallWhileAlive(self->alive_, [self, k] {
                         if (self->events_.select) self->events_.select(k);
                       });
                     })),
                     nullptr);
    gtk_widget_add_controller(box, GTK_EVENT_CONTROLLER(click));
    buttons_[b.key] = box;
    return box;
  }

  BackendWindowEvents events_;
  GtkWindow* window_ = nullptr;
  GtkWidget* tabBar_ = nullptr;
  GtkWidget* subBar_ = nullptr;
  GtkWidget* tools_ = nullptr;  // "＋" and "↻ 刷新", beside the platform bar
  GtkWidget* stateLabel_ = nullptr;
  GtkWidget* container_ = nullptr;
  std::map<WebView*, GtkWidget*> webs_;
  std::map<std::string, GtkWidget*> buttons_;
  std::optional<BarsModel> drawn_;  // the bars on screen
  std::shared_ptr<UserDefaults> defaults_;  // before size_, which refers to it
  std::optional<SizeMemory> size_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();  // for work put off to the main loop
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

void showGtkAlert(const std::string& text) { presentAlert(nullptr, text); }

std::unique_ptr<BackendWindow> makeGtkBackendWindow(BackendWindowEvents events) {
  return std::make_unique<GtkBackendWindow>(std::move(events));
}

}  // namespace orv
