#pragma once
// Power-off notice, idle-sleep inhibition and revealing files over D-Bus; opening addresses
// with the desktop's default handler through GIO.
//
// Power-off comes from logind's PrepareForShutdown(true) on the system bus. Idle sleep is held
// off twice over, because desktops act on different services: a logind "idle" block inhibitor
// (held while its file descriptor stays open) on the system bus, and a GNOME session manager
// idle inhibition (ended by Uninhibit with its cookie) on the session bus. Each hold keeps its
// own pair until it is released, or for the life of this object. Nothing here blocks the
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
  std::uint64_t holdAwake(const std::string& reason) override;
  void releaseAwake(std::uint64_t token) override;
  void openURL(const std::string& url) override;
  // org.freedesktop.FileManager1.ShowItems on the session bus; when no file manager answers
  // (or there is no session bus), the file's folder opens with the default handler.
  void revealFile(const std::string& path) override;
  // The XDG Downloads folder, else the home folder.
  std::string downloadsFolder() override;

  struct State;  // shared with the callbacks handed to GDBus

 private:
  // Asks both services for an idle-sleep hold under `token`; whether a request went out.
  bool inhibit(std::uint64_t token, const std::string& reason);

  std::shared_ptr<State> state_;
};

}  // namespace orv
