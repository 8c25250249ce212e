#pragma once
// What ShopMonitor needs from the rest of the program: the service link and who hears of
// status changes (from the application delegate), the engine, the user defaults, the window
// makers, idle-sleep holds and the clocks (from the GTK entry). Unit tests use fakes and
// virtual time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/scheduler.h"
#include "service/service_link.h"
#include "platform/user_defaults.h"
#include "shops/backend_window.h"
#include "guards/popup_windows.h"
#include "web/web_engine.h"

namespace orv {

class PwVault;

struct LocalTime {
  int year = 1970, month = 1, day = 1;
  int hour = -1;  // -1 when the calendar gives none
};

struct ShopPlatform {
  // The native API; gone with its owner, after which requests get no reply.
  std::weak_ptr<ServiceLink> link;
  // Something the status shows may have changed: poll it now.
  std::function<void()> statusChanged;
  // Shows a content-publishing account ("pub-…") in its own window.
  std::function<void(const std::string& key)> showPublishAccount;
  Scheduler* scheduler = nullptr;
  std::shared_ptr<WebEngine> engine;
  std::shared_ptr<UserDefaults> defaults;
  std::function<std::unique_ptr<BackendWindow>(BackendWindowEvents)> makeWindow;
  // A one-button message on its own, for when the shop backend window does not exist.
  std::function<void(const std::string& text)> alert;
  std::function<double()> unixTime;       // seconds since 1970
  std::function<LocalTime()> localTime;   // the user's calendar and time zone
  std::function<std::string()> newUuid;   // upper-case random UUID text
  // A page script of the program's resources by file name; "" when there is none.
  std::function<std::string(const std::string&)> pageScript;
  // Puts the monitor probe into a 1280 x 860 window that is never on screen; the window goes
  // when the answer does. None, or unset: the probe has no window.
  std::function<std::shared_ptr<void>(WebView&)> hostProbe;
  // Holds idle sleep off for one piece of work until the token is released; unset: nothing is
  // held.
  std::function<std::uint64_t(const std::string&)> holdAwake;
  std::function<void(std::uint64_t)> releaseAwake;
  // Sized new-window requests of its pages; unset: no popups.
  PopupOpener openPopup;
  // The process's password vault; unset: no passwords are captured or filled.
  std::shared_ptr<PwVault> vault;
  // Takes over a download that a shop tab's page started: an export, stored in the data
  // folder's "导出" and announced to the service. Unset: the engine cancels it.
  std::function<void(const std::shared_ptr<Download>&)> adoptExport;
  // Shop tabs of one store share one web process (a process's memory is paid once per store
  // instead of once per tab); false: every tab has a process of its own.
  bool shareWebProcesses = true;
};

// The real clocks and UUIDs of GLib; engine, defaults and window are the caller's.
ShopPlatform withSystemClocks(ShopPlatform platform);

}  // namespace orv
