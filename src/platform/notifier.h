#pragma once
// User notifications with a click that comes back to the shell.
#include <functional>
#include <string>

namespace orv {

struct Notification {
  std::string title;
  std::string body;
  std::string link;  // handed to the click handler
};

class Notifier {
public:
  virtual ~Notifier() = default;
  // Asks whether notifications can be shown; `answer` runs once on the main loop.
  virtual void requestAuthorization(std::function<void(bool granted)> answer) = 0;
  // Runs with the notification's link when the user clicks it.
  virtual void setClickHandler(std::function<void(const std::string& link)> onClick) = 0;
  // Shows one notification at once; a failure is dropped.
  virtual void post(const Notification& notification) = 0;
};

}  // namespace orv
