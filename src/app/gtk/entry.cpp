#include "app/gtk/entry.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/app_delegate.h"
#include "app/gtk/gtk_main_window.h"
#include "platform/linux/glib_scheduler.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/soup_http.h"
#include "platform/running_copies.h"
#include "web/webkit/engine_check.h"

namespace orv {
namespace {

// Everything the running shell is made of; lives until the process ends.
struct Shell {
  GlibScheduler scheduler;
  SoupHttpClient http;
  LinuxDesktop desktop;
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

  if (!runningCopies(executableName, ::getpid()).empty()) {
    handOver(launch);
    return 0;
  }

  // Our own running-copy rule decides about single instances, not D-Bus names.
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  auto shell = std::make_unique<Shell>();
  shell->delegate = std::make_shared<AppDelegate>(
      AppDelegate::Platform{shell->scheduler, shell->http, shell->desktop,
                            [](AppDelegate& d) { return makeGtkMainWindow(d); }},
      launch);
  g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer data) {
                     auto* s = static_cast<Shell*>(data);
                     if (s->delegate->monitor) return;  // activated again: already running
                     // Closing the last window never ends the process.
                     g_application_hold(G_APPLICATION(a));
                     s->delegate->applicationDidFinishLaunching();
                   }),
                   shell.get());
  // Our own arguments are not GApplication's business.
  char* programOnly[] = {argv[0], nullptr};
  g_application_run(G_APPLICATION(app), 1, programOnly);
  shell->delegate.reset();
  shell.reset();
  g_object_unref(app);
  return 0;
}

}  // namespace orv
