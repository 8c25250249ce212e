#include "app/gtk/two_bar_window.h"

#include <utility>

#include "platform/linux/idle_call.h"
#include "web/webkit/widget.h"

namespace orv {
namespace {

constexpr const char* css =
    ".orv-tab{border-radius:8px;background:alpha(black,0.10);}"
    ".orv-tab.selected{background:@theme_base_color;border:1px solid alpha(black,0.15);}"
    ".orv-tab label{font-size:12.5px;color:alpha(currentColor,0.65);}"
    ".orv-tab.selected label{color:@theme_fg_color;}"
    ".orv-tab button.close{padding:0;min-width:20px;min-height:20px;font-size:14px;font-weight:500;}"
    ".orv-state{font-size:12px;color:alpha(currentColor,0.6);}"
    ".orv-header label{color:white;font-size:12.5px;font-weight:600;}";

void addStyleOnce() {
  static bool styled = false;
  if (styled) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  styled = true;
}

// A drawing area filled with one colour: the tab buttons' stripe and the header strip.
void fillWith(GtkWidget* area, const std::optional<Rgba>& color) {
  gtk_drawing_area_set_draw_func(
      GTK_DRAWING_AREA(area),
      +[](GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
        const auto* c = static_cast<std::optional<Rgba>*>(data);
        if (!*c) return;
        cairo_set_source_rgba(cr, (*c)->r, (*c)->g, (*c)->b, (*c)->a);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_fill(cr);
      },
      new std::optional<Rgba>(color), +[](gpointer p) { delete static_cast<std::optional<Rgba>*>(p); });
}

void clear(GtkWidget* box) {
  while (GtkWidget* child = gtk_widget_get_first_child(box)) gtk_box_remove(GTK_BOX(box), child);
}

// A bar as wide as its buttons while they fit, scrolled sideways when they do not: a service
// with hundreds of shops must not make the window wider than the screen (or than X allows).
GtkWidget* scrolling(GtkWidget* bar) {
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_NEVER);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), bar);
  return scroller;
}

GtkWidget* marginedRow(int spacing, int top, int bottom) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, spacing);
  gtk_widget_set_margin_top(row, top);
  gtk_widget_set_margin_bottom(row, bottom);
  gtk_widget_set_margin_start(row, 12);
  gtk_widget_set_margin_end(row, 12);
  return row;
}

}  // namespace

TwoBarWindow::TwoBarWindow(TwoBarLook look, TwoBarEvents events)
    : look_(std::move(look)), events_(std::move(events)) {
  addStyleOnce();
  window_ = GTK_WINDOW(gtk_window_new());
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, look_.title.c_str());
  gtk_window_set_default_size(window_, look_.width, look_.height);
  gtk_widget_set_size_request(GTK_WIDGET(window_), look_.minWidth, look_.minHeight);
  // Closing only hides it: the tabs stay loaded and logged in.
  gtk_window_set_hide_on_close(window_, TRUE);

  GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (GtkWidget* strip = header()) gtk_box_append(GTK_BOX(root), strip);
  GtkWidget* top = marginedRow(4, 8, 0);
  platBar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  for (const auto& action : look_.actions) gtk_box_append(GTK_BOX(actions), actionButton(action));
  gtk_box_append(GTK_BOX(top), scrolling(platBar_));
  gtk_box_append(GTK_BOX(top), actions);
  GtkWidget* row = marginedRow(8, 10, 10);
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
                     auto* self = static_cast<TwoBarWindow*>(data);
                     if ((type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS) && self->events_.userInput)
                       self->events_.userInput();
                     return FALSE;
                   })),
                   this);
  gtk_widget_add_controller(GTK_WIDGET(window_), input);
}

TwoBarWindow::~TwoBarWindow() {
  if (size_) {
    size_->save();
    size_->forget();
  }
  for (auto& [view, widget] : webs_) gtk_stack_remove(GTK_STACK(container_), widget);
  gtk_window_destroy(window_);
  g_object_unref(window_);
}

GtkWidget* TwoBarWindow::header() {
  if (look_.header.empty() || !look_.accent) return nullptr;
  GtkWidget* strip = gtk_overlay_new();
  gtk_widget_add_css_class(strip, "orv-header");
  gtk_widget_set_size_request(strip, -1, 28);
  GtkWidget* fill = gtk_drawing_area_new();
  fillWith(fill, look_.accent);
  gtk_overlay_set_child(GTK_OVERLAY(strip), fill);
  GtkWidget* text = gtk_label_new(look_.header.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_END);
  gtk_widget_set_halign(text, GTK_ALIGN_START);
  gtk_widget_set_valign(text, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(text, 12);
  gtk_widget_set_margin_end(text, 12);
  gtk_overlay_add_overlay(GTK_OVERLAY(strip), text);
  // The text may be cut short; it never makes the window wider.
  gtk_overlay_set_clip_overlay(GTK_OVERLAY(strip), text, TRUE);
  return strip;
}

GtkWidget* TwoBarWindow::actionButton(const BarAction& action) {
  GtkWidget* button = gtk_button_new_with_label(action.title.c_str());
  gtk_button_set_has_frame(GTK_BUTTON(button), action.framed);
  if (!action.toolTip.empty()) gtk_widget_set_tooltip_text(button, action.toolTip.c_str());
  gtk_widget_set_size_request(button, action.width, -1);
  // `action` lies in look_, which lives and stays put as long as the window.
  g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     const auto* a = static_cast<const BarAction*>(data);
                     if (a->pressed) a->pressed();
                   }),
                   const_cast<BarAction*>(&action));
  return button;
}

void TwoBarWindow::draw(const BarsModel& model) {
  // The model is drawn again on every state refresh; with hundreds of service tabs building
  // the bars takes a noticeable time, so bars that did not change are kept as they are.
  if (drawn_ && drawn_->plats == model.plats && drawn_->subs == model.subs) {
    setStateLine(model.stateLine);
    return;
  }
  drawn_ = model;
  clear(platBar_);
  clear(subBar_);
  buttons_.clear();
  for (const auto& b : model.plats) gtk_box_append(GTK_BOX(platBar_), tabButton(b, look_.platWidth));
  for (const auto& b : model.subs) gtk_box_append(GTK_BOX(subBar_), tabButton(b, look_.subWidth));
  // An empty bar's scroller would still take its least width before the buttons and the state.
  gtk_widget_set_visible(gtk_widget_get_ancestor(platBar_, GTK_TYPE_SCROLLED_WINDOW), !model.plats.empty());
  gtk_widget_set_visible(gtk_widget_get_ancestor(subBar_, GTK_TYPE_SCROLLED_WINDOW), !model.subs.empty());
  setStateLine(model.stateLine);
}

void TwoBarWindow::setStateLine(const std::string& text) { gtk_label_set_text(GTK_LABEL(stateLabel_), text.c_str()); }

void TwoBarWindow::setTitles(const std::string& title, const std::string& subtitle) {
  const std::string full = subtitle.empty() ? title : title + " — " + subtitle;
  gtk_window_set_title(window_, full.c_str());
}

void TwoBarWindow::addWeb(WebView& view) {
  GtkWidget* widget = webViewWidget(view);
  if (!widget || webs_.count(&view)) return;
  webs_[&view] = widget;
  gtk_stack_add_child(GTK_STACK(container_), widget);
}

void TwoBarWindow::removeWeb(WebView& view) {
  auto it = webs_.find(&view);
  if (it == webs_.end()) return;
  gtk_stack_remove(GTK_STACK(container_), it->second);
  webs_.erase(it);
}

void TwoBarWindow::setActive(WebView& view, bool active) {
  auto it = webs_.find(&view);
  if (it == webs_.end()) return;
  // The stack shows one child; the others are neither drawn nor reachable by the pointer.
  if (active) gtk_stack_set_visible_child(GTK_STACK(container_), it->second);
  gtk_widget_set_can_target(it->second, active);
}

void TwoBarWindow::autosaveSize(const std::string& name, std::shared_ptr<UserDefaults> defaults) {
  if (!defaults || size_) return;
  defaults_ = std::move(defaults);
  size_.emplace(window_, *defaults_, name, look_.minWidth, look_.minHeight);
  if (auto saved = size_->saved()) gtk_window_set_default_size(window_, saved->first, saved->second);
  size_->follow();
  // Hiding on close ends a resize for good: keep it now rather than half a second later.
  g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                     static_cast<SizeMemory*>(data)->save();
                     return FALSE;
                   }),
                   &*size_);
}

bool TwoBarWindow::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool TwoBarWindow::miniaturized() const {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  return surface && GDK_IS_TOPLEVEL(surface) &&
         (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

bool TwoBarWindow::isKey() const { return visible() && gtk_window_is_active(window_); }

void TwoBarWindow::present() { gtk_window_present(window_); }

void TwoBarWindow::orderBackAndMiniaturize() {
  gtk_window_minimize(window_);
  gtk_widget_set_visible(GTK_WIDGET(window_), TRUE);
}

void TwoBarWindow::popUpMenu(const std::string& key, const std::vector<MenuItem>& items,
                             std::function<void(int)> chosen) {
  auto b = buttons_.find(key);
  if (b == buttons_.end()) return;
  using Row = std::pair<std::shared_ptr<std::function<void(int)>>, int>;
  GtkWidget* popover = gtk_popover_new();
  GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  auto shared = std::make_shared<std::function<void(int)>>(std::move(chosen));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string title = (items[i].checked ? "✓ " : "    ") + items[i].title;
    GtkWidget* item = gtk_button_new_with_label(title.c_str());
    gtk_button_set_has_frame(GTK_BUTTON(item), FALSE);
    g_object_set_data_full(G_OBJECT(item), "orv-item", new Row(shared, static_cast<int>(i)),
                           +[](gpointer p) { delete static_cast<Row*>(p); });
    g_signal_connect(item, "clicked", G_CALLBACK((+[](GtkButton* button, gpointer pop) {
                       auto* d = static_cast<Row*>(g_object_get_data(G_OBJECT(button), "orv-item"));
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

GtkWidget* TwoBarWindow::tabButton(const TabButton& b, int leastWidth) {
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
  fillWith(stripe, b.accent);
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
  g_object_set_data_full(G_OBJECT(box), "orv-key", g_strdup(b.key.c_str()), g_free);
  g_object_set_data(G_OBJECT(box), "orv-window", this);
  if (b.closable) {
    GtkWidget* close = gtk_button_new_with_label("×");
    gtk_button_set_has_frame(GTK_BUTTON(close), FALSE);
    gtk_widget_add_css_class(close, "close");
    if (!look_.closeToolTip.empty()) gtk_widget_set_tooltip_text(close, look_.closeToolTip.c_str());
    gtk_widget_set_margin_start(close, 4);
    gtk_widget_set_margin_end(close, 6);
    gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
    g_signal_connect(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer tab) {
                       auto* self = static_cast<TwoBarWindow*>(g_object_get_data(G_OBJECT(tab), "orv-window"));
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
                     auto* self = static_cast<TwoBarWindow*>(g_object_get_data(G_OBJECT(tab), "orv-window"));
                     const std::string k = static_cast<const char*>(g_object_get_data(G_OBJECT(tab), "orv-key"));
                     // Selecting rebuilds the bars: let the click finish first. The window may
                     // be dropped before then.
                     idleCallWhileAlive(self->alive_, [self, k] {
                       if (self->events_.select) self->events_.select(k);
                     });
                   })),
                   nullptr);
  gtk_widget_add_controller(box, GTK_EVENT_CONTROLLER(click));
  buttons_[b.key] = box;
  return box;
}

}  // namespace orv
