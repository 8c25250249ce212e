#include "app/gtk/entry.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_delegate.h"
#include "app/app_info.h"
#include "app/autostart.h"
#include "app/gtk/gtk_main_window.h"
#include "app/gtk/menus_gtk.h"
#include "app/quit_restart.h"
#include "platform/linux/app_icon.h"
#include "platform/linux/fd_notifier.h"
#include "platform/linux/gio_file_watcher.h"
#include "platform/linux/glib_scheduler.h"
#include "platform/linux/secret_keyring.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/sni_status_item.h"
#include "platform/linux/soup_http.h"
#include "platform/linux/unity_launcher.h"
#include "platform/running_copies.h"
#include "platform/user_defaults.h"
#include "publish/content_hosts.h"
#include "engine/shop_monitor.h"
#include "guards/gtk/gtk_popup_host.h"
#include "guards/popup_windows.h"
#include "publish/gtk/gtk_publish_window.h"
#include "shops/gtk/gtk_backend_window.h"
#include "shops/catalog.h"
#include "shops/gtk/probe_window.h"
#include "tools/gtk/gtk_tool_window.h"
#include "util/log.h"
#include "vault/pw_vault.h"
#include "web/page_scripts.h"
#include "web/webkit/engine_check.h"
#include "web/webkit/webkit_engine.h"

namespace orv {
namespace {

// ORV_DEV_TLS_CERT names a certificate that tests and the stand-in service use for the
// platforms' host names; it is trusted for those names only, and only when set.
DevTlsTrust devTlsTrust() {
  DevTlsTrust trust;
  const char* file = std::getenv("ORV_DEV_TLS_CERT");
  if (!file || !*file) return trust;
  trust.certFile = file;
  for (const auto& p : catalog::platforms)
    for (auto& d : catalog::platDomains(p.id)) trust.domains.push_back(std::move(d));
  for (const auto& site : catalog::siteOrder) trust.domains.emplace_back(site.host);
  for (std::string_view host : contentHosts) trust.domains.emplace_back(host);
  return trust;
}

// A sized new-window request of a shop or account page, in a popup window over its opener's.
std::shared_ptr<WebView> openPopupWindow(const WebViewConfig& config, const NavigationAction& action,
                                         const WindowFeatures& features, WebView& opener,
                                         std::function<void(const std::string&)> log) {
  auto popups = PopupWindows::shared();
  return popups ? popups->open(config, action, features, &opener, std::move(log)) : nullptr;
}

// Everything the running shell is made of; lives until the process ends.
struct Shell {
  GlibScheduler scheduler;
  SoupHttpClient http;
  LinuxDesktop desktop;
  FdNotifier notifier;
  GioFileWatcher fileWatcher;
  // Docks match the badge and the quick list to the program by its desktop entry's name.
  UnityLauncher launcher{appDesktopId};
  std::unique_ptr<GtkAppControl> appControl;
  // One store of user defaults for the whole process: each instance rewrites the whole file.
  UserDefaults defaults{UserDefaults::standardPath()};
  // One vault for every web view that takes part, shop tabs and publishing accounts alike.
  std::shared_ptr<PwVault> vault = PwVault::make(
      {makeSecretKeyring(), &scheduler, [] { return g_get_real_time() / 1e6; },
       [](const std::string& name) { return pageScript(name); }});
  // One engine for every web view; made once GTK is up, and outlives every view.
  std::shared_ptr<WebEngine> engine;
  std::shared_ptr<AppDelegate> delegate;
};

}  // namespace

int runShell(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const LaunchArgs launch = parseLaunchArgs(args);

  if (launch.selftest) {
    if (!webEngineWorks()) {
      std::fputs("web engine unavailable\n", stderr);
      return 1;
    }
    std::fputs("ok\n", stdout);
    return 0;
  }

  if (const auto others = runningCopies(executableName, ::getpid()); !others.empty()) {
    const bool asked = handOver(launch, showRequestFolder());
    std::fprintf(stderr, "%s\n",
                 handOverMessage(std::vector<long>(others.begin(), others.end()), launch.hiddenArg, asked).c_str());
    return 0;
  }

  // The windows' X11 class and Wayland app id come from the program name: docks match them to
  // the desktop entry. No application id: our own running-copy rule decides about single
  // instances, and an id would also sign the program up with the desktop's session manager,
  // whose end of session would quit it without the full quit that saves the logins.
  g_set_prgname(appId);
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  auto shell = std::make_unique<Shell>();
  Shell* s = shell.get();
  shell->appControl = std::make_unique<GtkAppControl>(app);
  shell->delegate = std::make_shared<AppDelegate>(
      AppDelegate::Platform{shell->scheduler, shell->http, shell->desktop,
                            [s](AppDelegate& d) {
                              auto window = makeGtkMainWindow(d, s->engine, s->defaults);
                              s->appControl->setMainWindow(gtkWindowOf(*window));
                              return window;
                            },
                            [s] {
                              ShopPlatform p;
                              p.scheduler = &s->scheduler;
                              p.engine = s->engine;
                              p.vault = s->vault;
                              // The shell owns the defaults for the whole process.
                              p.defaults = std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &s->defaults);
                              p.makeWindow = makeGtkBackendWindow;
                              p.alert = showGtkAlert;
                              p.pageScript = [](const std::string& name) { return pageScript(name); };
                              p.hostProbe = [](WebView& view) { return hostProbeWindow(view); };
                              p.holdAwake = [s](const std::string& reason) {
                                return s->desktop.holdAwake(reason);
                              };
                              p.releaseAwake = [s](std::uint64_t token) { s->desktop.releaseAwake(token); };
                              p.openPopup = openPopupWindow;
                              return withSystemClocks(std::move(p));
                            },
                            makeSniStatusItem, &shell->notifier, &shell->launcher,
                            shell->appControl.get(), &shell->fileWatcher,
                            [s] {
                              PublishPlatform p;
                              p.scheduler = &s->scheduler;
                              p.engine = s->engine;
                              p.vault = s->vault;
                              p.defaults = std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &s->defaults);
                              p.makeWindow = makeGtkPublishWindow;
                              p.alert = showGtkAlert;
                              p.pageScript = [](const std::string& name) { return pageScript(name); };
                              p.openPopup = openPopupWindow;
                              return p;
                            },
                            [s] {
                              ToolPlatform p;
                              p.scheduler = &s->scheduler;
                              p.engine = s->engine;
                              p.defaults = std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &s->defaults);
                              p.makeWindow = makeGtkToolWindow;
                              p.openPopup = openPopupWindow;
                              return p;
                            },
                            showRequestFolder(), autostartPath(), autostartProgram()},
      launch);
  g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer data) {
                     auto* s = static_cast<Shell*>(data);
                     if (s->delegate->monitor) return;  // activated again: already running
                     // Closing the last window never ends the process.
                     g_application_hold(G_APPLICATION(a));
                     addAppIconsToTheme(gdk_display_get_default());
                     s->engine = makeWebkitEngine({}, {}, devTlsTrust());
                     PopupWindows::shared() = std::make_shared<PopupWindows>(s->engine, makeGtkPopupPort());
                     s->delegate->applicationDidFinishLaunching();
                   }),
                   shell.get());
  // The system ending the process takes the full quit, so that the logins are saved.
  std::vector<guint> signalSources;
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    signalSources.push_back(g_unix_signal_add(
        signal, +[](gpointer data) -> gboolean {
          auto* s = static_cast<Shell*>(data);
          if (systemEnds(*s->delegate)) s->appControl->terminate();
          return G_SOURCE_CONTINUE;
        },
        shell.get()));
  // Our own arguments are not GApplication's business.
  char* programOnly[] = {argv[0], nullptr};
  g_application_run(G_APPLICATION(app), 1, programOnly);
  for (guint id : signalSources) g_source_remove(id);
  // Views before the engine they were made on.
  PopupWindows::shared().reset();
  shell->delegate.reset();
  shell.reset();
  g_object_unref(app);
  return 0;
}

}  // namespace orv
