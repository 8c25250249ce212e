#pragma once
// Desktop services: power-off notice, idle sleep, the default handler for addresses and the
// file manager.
#include <cstdint>
#include <functional>
#include <string>

namespace orv {

class Desktop {
public:
  virtual ~Desktop() = default;
  // Calls `action` on the main loop when the system is about to power off or reboot.
  virtual void onPowerOff(std::function<void()> action) = 0;
  // Keeps the machine from idle sleep (the display may still sleep) for the life of the
  // process. Answers false when no service on this machine could take the request.
  virtual bool inhibitIdleSleep(const std::string& reason) = 0;
  // Keeps the machine from idle sleep for one piece of work, until releaseAwake(token). A
  // token comes back even when no service could take the hold; releasing it twice, or a token
  // never given, does nothing.
  virtual std::uint64_t holdAwake(const std::string& reason) = 0;
  virtual void releaseAwake(std::uint64_t token) = 0;
  // Opens an address with the desktop's default handler (browser, mail client, ...). Does not
  // wait; a failure is dropped.
  virtual void openURL(const std::string& url) = 0;
  // Shows the file selected in a file manager window, or at least opens its folder.
  virtual void revealFile(const std::string& path) = 0;
  // The user's Downloads folder, or the home folder when the desktop names none.
  virtual std::string downloadsFolder() = 0;
};

}  // namespace orv
