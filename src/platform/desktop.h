#pragma once
// Desktop services the start-up sequence needs.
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
};

}  // namespace orv
