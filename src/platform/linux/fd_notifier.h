#pragma once
// Notifications through org.freedesktop.Notifications on the session bus. A click is the
// notification's "default" action; the link travels with the notification's id.
#include <memory>

#include "platform/notifier.h"

namespace orv {

class FdNotifier : public Notifier {
 public:
  FdNotifier();
  ~FdNotifier() override;
  FdNotifier(const FdNotifier&) = delete;
  FdNotifier& operator=(const FdNotifier&) = delete;

  // Granted when a notification server answers on the session bus.
  void requestAuthorization(std::function<void(bool granted)> answer) override;
  void setClickHandler(std::function<void(const std::string& link)> onClick) override;
  void post(const Notification& notification) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orv
