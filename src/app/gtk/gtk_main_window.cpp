#include "app/gtk/gtk_main_window.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <utility>

#include "app/app_delegate.h"
#include "app/gtk/gtk_panels.h"
#include "app/main_view.h"
#include "app/splash_page.h"
#include "web/webkit/widget.h"

namespace orv {
namespace {

constexpr const char* publishTitle = "内容发布 · 智能Orvane";
constexpr double pageTimeout = 60;

// A window's size under its autosave name, as {"width": w, "height": h}. GTK 4 leaves the
// position to the window manager, so only the size is kept; the size the window has when not
// maximised is its default size.
class SizeMemory {
public:
  SizeMemory(GtkWindow* window, UserDefaults& defaults, std::string key, int minWidth, int minHeight)
      : window_(window), defaults_(defaults), key_(std::move(key)), minWidth_(minWidth), minHeight_(minHeight) {}
  ~SizeMemory() {
    if (pending_) g_source_remove(pending_);
  }

  // The saved size when there is a usable one.
  std::optional<std::pair<int, int>> saved() const {
    auto value = defaults_.get(key_);
    if (!value) return std::nullopt;
    auto w = integer(*value, "width"), h = integer(*value, "height");
    if (!w || !h || *w < minWidth_ || *h < minHeight_ || *w > 20000 || *h > 20000) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(*w), static_cast<int>(*h)};
  }

  // Saves after resizing has settled, and at once when asked.
  void follow() {
    auto changed = +[](GObject*, GParamSpec*, gpointer data) { static_cast<SizeMemory*>(data)->later(); };
    g_signal_connect(window_, "notify::default-width", G_CALLBACK(changed), this);
    g_signal_connect(window_, "notify::default-height", G_CALLBACK(changed), this);
  }
  void save() {
    if (pending_) g_source_remove(pending_), pending_ = 0;
    int w = 0, h = 0;
    gtk_window_get_default_size(window_, &w, &h);
    if (w < minWidth_ || h < minHeight_) return;
    const Json size{{"width", w}, {"height", h}};
    if (defaults_.get(key_) != size) defaults_.set(key_, size);
  }
  void forget() { g_signal_handlers_disconnect_by_data(window_, this); }

private:
  void later() {
    if (pending_) g_source_remove(pending_);
    pending_ = g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<SizeMemory*>(data);
          self->pending_ = 0;
          self->save();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  GtkWindow* window_;
  UserDefaults& defaults_;
  std::string key_;
  int minWidth_, minHeight_;
  guint pending_ = 0;
};

GtkWindow* newWindow(const char* title, int minWidth, int minHeight) {
  // Application windows show the application's menu bar and take its keys.
  GApplication* application = g_application_get_default();
  GtkWindow* window = GTK_IS_APPLICATION(application)
                          ? GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)))
                          : GTK_WINDOW(gtk_window_new());
  g_object_ref_sink(window);
  gtk_window_set_title(window, title);
  gtk_widget_set_size_request(GTK_WIDGET(window), minWidth, minHeight);
  return window;
}

// The publishing page window: its own view on the main view's user content, so the page
// bridge and the start script apply there too.
class GtkPublishWindow : public PageWindow {
public:
  GtkPublishWindow(WebEngine& engine, std::shared_ptr<UserContent> content, std::weak_ptr<AppDelegate> app,
                   std::weak_ptr<PagePanels> panels, UserDefaults& defaults)
      : window_(newWindow(publishTitle, 900, 600)),
        size_(window_, defaults, "OrvanePublish", 900, 600),
        delegate_(std::make_shared<PageViewDelegate>(std::move(app), std::move(panels), false)) {
    auto [w, h] = size_.saved().value_or(std::pair<int, int>{1180, 820});
    gtk_window_set_default_size(window_, w, h);
    size_.follow();
    // Built once and kept: closing only hides it.
    gtk_window_set_hide_on_close(window_, TRUE);
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                       static_cast<SizeMemory*>(data)->save();
                       return FALSE;
                     }),
                     &size_);
    view_ = engine.createView(pageViewConfig(std::move(content)), delegate_);
    if (GtkWidget* widget = view_ ? webViewWidget(*view_) : nullptr) gtk_window_set_child(window_, widget);
  }
  ~GtkPublishWindow() override {
    size_.save();
    size_.forget();
    gtk_window_set_child(window_, nullptr);  // the view keeps its own widget
    view_.reset();
    gtk_window_destroy(window_);
    g_object_unref(window_);
  }

  bool usable() const { return view_ != nullptr; }
  void present() override { gtk_window_present(window_); }
  void load(const Url& url) override {
    if (view_) view_->load(url.str(), pageTimeout);
  }

private:
  GtkWindow* window_;
  SizeMemory size_;
  std::shared_ptr<PageViewDelegate> delegate_;
  std::shared_ptr<WebView> view_;
};

class GtkMainWindow : public MainWindow {
public:
  GtkWindow* gtkWindow() const { return window_; }
  GtkMainWindow(AppDelegate& app, std::shared_ptr<WebEngine> engine, UserDefaults& defaults)
      : app_(app.weak_from_this()),
        resDir_(app.resDir),
        engine_(std::move(engine)),
        defaults_(defaults),
        window_(newWindow(appName, 960, 620)),
        size_(window_, defaults, "OrvaneMain", 960, 620),
        panels_(std::make_shared<GtkPanels>(window_)),
        content_(makeBridgeContent(*engine_, app_)),
        delegate_(std::make_shared<PageViewDelegate>(app_, panels_, true)) {
    auto [w, h] = size_.saved().value_or(contentSize());
    gtk_window_set_default_size(window_, w, h);
    size_.follow();

    // The same colour behind the window and under the page, so nothing flashes white.
    static GtkCssProvider* css = [] {
      GtkCssProvider* provider = gtk_css_provider_new();
      gtk_css_provider_load_from_data(provider, "window.orv-main { background-color: rgb(31, 41, 92); }", -1);
      gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      return provider;
    }();
    (void)css;
    gtk_widget_add_css_class(GTK_WIDGET(window_), "orv-main");

    // Closing only minimises: the shell keeps working in the background.
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow* w, gpointer data) -> gboolean {
                       static_cast<SizeMemory*>(data)->save();
                       gtk_window_minimize(w);
                       return TRUE;
                     }),
                     &size_);

    delegate_->onTitle = [window = window_](const std::string& title) {
      gtk_window_set_title(window, title.empty() ? appName : title.c_str());
    };
    // Back and forward swipe gestures are off in the engine's default settings.
    view_ = engine_->createView(pageViewConfig(content_), delegate_);
    if (GtkWidget* widget = view_ ? webViewWidget(*view_) : nullptr) {
      const GdkRGBA background{0.12f, 0.16f, 0.36f, 1.0f};
      webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(widget), &background);
      gtk_window_set_child(window_, widget);
    }
  }

  ~GtkMainWindow() override {
    size_.save();
    size_.forget();
    delegate_->onTitle = nullptr;
    gtk_window_set_child(window_, nullptr);  // the view keeps its own widget
    view_.reset();
    gtk_window_destroy(window_);
    g_object_unref(window_);
  }

  void present() override { gtk_window_present(window_); }

  void showSplash(const std::string& text, bool error) override {
    if (!view_) return;
    auto base = splashBaseURL(resDir_);
    view_->loadHtml(splashPage(text, error), base ? base->str() : "");
  }

  void loadService(const Url& base) override { load(base); }
  void load(const Url& url) override {
    if (view_) view_->load(url.str(), pageTimeout);
  }
  void setTitle(const std::string& title) override { gtk_window_set_title(window_, title.c_str()); }
  void evaluate(const std::string& script) override {
    if (view_) view_->evaluate(script, [](ScriptResult) {});
  }
  double zoom() const override { return view_ ? view_->zoom() : 1.0; }
  void setZoom(double zoom) override {
    if (view_) view_->setZoom(zoom);
  }
  void reload() override {
    if (view_) view_->reload();
  }

  std::unique_ptr<PageWindow> makePublishWindow() override {
    auto window = std::make_unique<GtkPublishWindow>(*engine_, content_, app_, panels_, defaults_);
    if (!window->usable()) return nullptr;
    return window;
  }

private:
  static std::pair<int, int> contentSize() {
    int sw = 1440, sh = 900;  // assumed when no monitor can be asked
    if (GdkDisplay* display = gdk_display_get_default()) {
      GListModel* monitors = gdk_display_get_monitors(display);
      if (g_list_model_get_n_items(monitors) > 0) {
        auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        sw = geometry.width;
        sh = geometry.height;
        g_object_unref(monitor);
      }
    }
    return {std::min(1400, static_cast<int>(0.92 * sw)), std::min(900, static_cast<int>(0.92 * sh))};
  }

  std::weak_ptr<AppDelegate> app_;
  std::string resDir_;
  std::shared_ptr<WebEngine> engine_;
  UserDefaults& defaults_;
  GtkWindow* window_;
  SizeMemory size_;
  std::shared_ptr<GtkPanels> panels_;
  std::shared_ptr<UserContent> content_;
  std::shared_ptr<PageViewDelegate> delegate_;
  std::shared_ptr<WebView> view_;
};

}  // namespace

std::unique_ptr<MainWindow> makeGtkMainWindow(AppDelegate& app, std::shared_ptr<WebEngine> engine,
                                              UserDefaults& defaults) {
  return std::make_unique<GtkMainWindow>(app, std::move(engine), defaults);
}

GtkWindow* gtkWindowOf(MainWindow& window) {
  auto* gtk = dynamic_cast<GtkMainWindow*>(&window);
  return gtk ? gtk->gtkWindow() : nullptr;
}

}  // namespace orv
