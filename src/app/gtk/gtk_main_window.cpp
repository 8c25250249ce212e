#include "app/gtk/gtk_main_window.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <utility>

#include "app/app_delegate.h"
#include "app/gtk/gtk_panels.h"
#include "app/main_view.h"
#include "app/gtk/gtk_splash.h"
#include "app/splash.h"
#include "platform/linux/size_memory.h"
#include "web/page_scripts.h"
#include "web/webkit/widget.h"

namespace orv {
namespace {

constexpr const char* publishTitle = "内容发布 · 智能Orvane";
constexpr double pageTimeout = 60;
constexpr const char* blankPage = "about:blank";
constexpr guint viewDelayMs = 300;
// The world the paint check runs in: the page can neither see nor answer it.
constexpr const char* paintWorld = "orv-paint";

GtkWindow* newWindow(const char* title, int minWidth, int minHeight) {
  // Application windows take the application's keys; they show its menu bar only when asked
  // (GTK 4 leaves "show-menubar" off).
  GApplication* application = g_application_get_default();
  GtkWindow* window = nullptr;
  if (GTK_IS_APPLICATION(application)) {
    window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
  } else {
    window = GTK_WINDOW(gtk_window_new());
  }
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
        engine_(std::move(engine)),
        defaults_(defaults),
        // The page's own title is not shown: the service names the window through the bridge.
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
      // The menu bar keeps the theme's own background so its labels stay readable.
      gtk_css_provider_load_from_data(provider,
                                      "window.orv-main { background-color: rgb(31, 41, 92); }"
                                      "window.orv-main > menubar { background-color: @theme_bg_color; }",
                                      -1);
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

    // The splash lies over the web view from the first frame on; the view works behind it
    // and shows once the service UI has painted.
    overlay_ = gtk_overlay_new();
    splash_ = std::make_unique<GtkSplash>([app = app_] {
      if (auto a = app.lock()) a->userContentController(splashRetryMessage());
    });
    splash_->draw(cover_.view());
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), splash_->widget());
    gtk_window_set_child(window_, overlay_);

    // The web view is made once the splash has reached the screen: making the first one
    // starts the engine, which would hold back the window's first frame. Whatever needs the
    // view before then makes it at once.
    g_signal_connect(window_, "realize", G_CALLBACK(&GtkMainWindow::onRealize), this);
    // A window never shown draws no frame: its view is made a moment later all the same.
    g_timeout_add_full(G_PRIORITY_DEFAULT, viewDelayMs, &GtkMainWindow::makeViewLater, new Later{life_, this},
                       &GtkMainWindow::dropLater);
  }

  ~GtkMainWindow() override {
    size_.save();
    size_.forget();
    g_signal_handlers_disconnect_by_data(window_, this);
    if (afterPaint_) g_signal_handler_disconnect(frameClock_, afterPaint_);
    if (frameClock_) g_object_unref(frameClock_);
    if (GtkWidget* widget = view_ ? webViewWidget(*view_) : nullptr) {
      if (loadHandler_) g_signal_handler_disconnect(widget, loadHandler_);
      gtk_overlay_set_child(GTK_OVERLAY(overlay_), nullptr);  // the view keeps its own widget
    }
    gtk_window_set_child(window_, nullptr);
    splash_.reset();
    view_.reset();
    gtk_window_destroy(window_);
    g_object_unref(window_);
  }

  void present() override { gtk_window_present(window_); }

  void showSplash(const std::string& text, bool error) override {
    cover_.show(text, error);
    splash_->draw(cover_.view());
    gtk_widget_set_visible(splash_->widget(), TRUE);
    // The page behind goes, as it went when the splash was a page of its own: a service page
    // left running under the splash could still act. A view not made yet shows nothing.
    if (view_) {
      const std::string shown = view_->url();
      if (!shown.empty() && shown != blankPage) view_->load(blankPage);
    }
  }

  void loadService(const Url& base) override {
    cover_.serviceLoading();
    load(base);
  }
  void load(const Url& url) override {
    if (makeView()) view_->load(url.str(), pageTimeout);
  }
  void setTitle(const std::string& title) override { gtk_window_set_title(window_, title.c_str()); }
  void evaluate(const std::string& script) override {
    if (makeView()) view_->evaluate(script, [](ScriptResult) {});
  }
  double zoom() const override { return view_ ? view_->zoom() : 1.0; }
  void setZoom(double zoom) override {
    if (makeView()) view_->setZoom(zoom);
  }
  void reload() override {
    if (makeView()) view_->reload();
  }

  std::unique_ptr<PageWindow> makePublishWindow() override {
    auto window = std::make_unique<GtkPublishWindow>(*engine_, content_, app_, panels_, defaults_);
    if (!window->usable()) return nullptr;
    return window;
  }

private:
  // The main web view behind the splash, made on first need; false when it cannot be made.
  bool makeView() {
    if (view_ || viewTried_) return view_ != nullptr;
    viewTried_ = true;
    // Back and forward swipe gestures are off in the engine's default settings.
    view_ = engine_->createView(pageViewConfig(content_), delegate_);
    GtkWidget* widget = view_ ? webViewWidget(*view_) : nullptr;
    if (!widget) return view_ != nullptr;
    const GdkRGBA background{0.12f, 0.16f, 0.36f, 1.0f};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(widget), &background);
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), widget);
    loadHandler_ = g_signal_connect(widget, "load-changed", G_CALLBACK(&GtkMainWindow::onLoadChanged), this);
    // An empty page starts the view's web process now, while the service may still be starting.
    view_->load(blankPage);
    return true;
  }

  // The first frame with the splash has been drawn: the view follows on the next turn.
  static void onRealize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock || self->afterPaint_) return;
    self->frameClock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
    self->afterPaint_ = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer d) {
                                           auto* me = static_cast<GtkMainWindow*>(d);
                                           g_signal_handler_disconnect(c, me->afterPaint_);
                                           me->afterPaint_ = 0;
                                           g_idle_add_full(G_PRIORITY_DEFAULT, &GtkMainWindow::makeViewLater,
                                                           new Later{me->life_, me}, &GtkMainWindow::dropLater);
                                         }),
                                         self);
  }
  struct Later {
    std::weak_ptr<int> life;
    GtkMainWindow* self;
  };
  static gboolean makeViewLater(gpointer data) {
    auto* later = static_cast<Later*>(data);
    if (later->life.lock()) later->self->makeView();
    return G_SOURCE_REMOVE;
  }
  static void dropLater(gpointer data) { delete static_cast<Later*>(data); }

  static void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkMainWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) self->committed_ = false;
    const char* uri = webkit_web_view_get_uri(web);
    const SplashCover::LoadId awaited = self->cover_.awaited();
    if (!awaited || !uri || std::string_view(uri) == blankPage) return;
    if (event == WEBKIT_LOAD_COMMITTED) {
      self->committed_ = true;
      self->checkPainted(web, awaited);
    } else if (event == WEBKIT_LOAD_FINISHED && self->committed_) {
      // The page's load event: painted or not, the page is there. A load that failed before
      // it committed ends here too, and takes nothing down.
      self->uiPainted(awaited);
    }
  }

  // Asks the new page to answer once it has painted.
  void checkPainted(WebKitWebView* web, SplashCover::LoadId id) {
    struct Pending {
      std::weak_ptr<int> life;
      GtkMainWindow* self;
      SplashCover::LoadId id;
    };
    static const std::string body = pageScript("ui_painted.js");
    if (body.empty()) return;
    webkit_web_view_call_async_javascript_function(
        web, body.c_str(), static_cast<gssize>(body.size()), nullptr, paintWorld, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) g_object_unref(value);
          if (error) {
            g_error_free(error);  // the page went first: its load's end decides
            return;
          }
          if (pending->life.lock()) pending->self->uiPainted(pending->id);
        },
        new Pending{life_, this, id});
  }

  void uiPainted(SplashCover::LoadId id) {
    if (!cover_.painted(id)) return;
    gtk_widget_set_visible(splash_->widget(), FALSE);
    if (GtkWidget* widget = view_ ? webViewWidget(*view_) : nullptr) gtk_widget_grab_focus(widget);
  }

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
  std::shared_ptr<WebEngine> engine_;
  UserDefaults& defaults_;
  GtkWindow* window_;
  SizeMemory size_;
  std::shared_ptr<GtkPanels> panels_;
  std::shared_ptr<UserContent> content_;
  std::shared_ptr<PageViewDelegate> delegate_;
  std::shared_ptr<WebView> view_;
  GtkWidget* overlay_ = nullptr;
  std::unique_ptr<GtkSplash> splash_;
  SplashCover cover_;
  gulong loadHandler_ = 0;
  bool viewTried_ = false;
  GdkFrameClock* frameClock_ = nullptr;
  gulong afterPaint_ = 0;
  bool committed_ = false;  // the current load has committed
  // Paint checks hold this weakly and do nothing once the window is gone.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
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
