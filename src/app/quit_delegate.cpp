// Quitting, restarting and the background.
#include <unistd.h>

#include "app/app_delegate.h"
#include "app/quit_restart.h"
#include "engine/shop_monitor.h"
#include "publish/publish_backend.h"
#include "shops/backend_window.h"

namespace orv {

bool AppDelegate::applicationShouldTerminate() {
  if (reallyQuit) return true;
  closeToBackground();
  return false;
}

void AppDelegate::closeToBackground() {
  if (platform_.appControl) platform_.appControl->minimizeMainWindow();
  if (monitor)
    if (BackendWindow* w = monitor->backendWin(); w && w->visible() && !w->miniaturized())
      w->orderBackAndMiniaturize();
  if (monitor) monitor->log(backgroundMessage, LogEncoding::query);
}

void AppDelegate::quitAll() {
  if (quitting) return;
  quitting = true;
  if (monitor) monitor->saveBeforeQuit();
  // The time the login saving just started has to finish; nothing else waits for it.
  platform_.scheduler.after(quitDelay, [self = weak_from_this()] {
    auto d = self.lock();
    if (!d) return;
    d->reallyQuit = true;
    if (d->applicationShouldTerminate() && d->platform_.appControl)
      d->platform_.appControl->terminate();
  });
}

void AppDelegate::restartApp() {
  if (platform_.appControl)
    platform_.appControl->startDetached(
        relaunchArgv(relaunchProgram(), static_cast<long>(::getpid()), restartLogPath(),
                     ownArguments()));
  quitAll();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (!hasVisibleWindows) showWindow();
  return true;
}

bool systemEnds(AppDelegate& app) {
  if (app.reallyQuit) return true;
  app.quitAll();
  return false;
}

void AppDelegate::openPubBackend() { pubBackend().show(std::nullopt); }

}  // namespace orv
