#pragma once
// Power-off notice, idle-sleep inhibition and revealing files over D-Bus; opening addresses
// with the desktop's default handler through GIO.
//
// Power-off comes from logind's PrepareForShutdown(true) on the system bus. Idle sleep is held
// off twice over, because desktops act on different services: a logind "idle" block inhibitor
// (its file descriptor stays open for the life of this object) on the system bus, and a GNOME
// session manager idle inhibition (its cookie kept) on the session bus. Nothing here blocks the
// main loop: bus connections and calls are asynchronous with short time-outs, and failures are
// dropped quietly, since plenty of machines (and every CI runner) lack one bus or the other.
//
// inhibitIdleSleep() answers whether a request went out, not whether it was granted: true
// when at least one of the two buses has an address that can be reached (a socket that exists)
// and is not already known to have failed. We never autolaunch a session bus.
#include <memory>

#include "platform/desktop.h"

namespace orv {

class LinuxDesktop : public Desktop {
 public:
  LinuxDesktop();
  // Releases the inhibitions and stops listening; no action runs after this.
  ~LinuxDesktop() override;
  LinuxDesktop(const LinuxDesktop&) = delete;
  LinuxDesktop& operator=(const LinuxDesktop&) = delete;

  void onPowerOff(std::function<void()> action) override;
  bool inhibitIdleSleep(const std::string& reason) override;
  void openURL(const std::string& url) override;
  // org.freedesktop.FileManager1.ShowItems on the session bus; when no file manager answers
  // (or there is no session bus), the file's folder opens with the default handler.
  void revealFile(const std::string& path) override;
  // The XDG Downloads folder, else the home folder.
  std::string downloadsFolder() override;

  struct State;  // shared with the callbacks handed to GDBus

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orv
