#pragma once
// User notifications with a click that comes back to the shell.
#include <functional>
#include <string>
#include <string_view>

namespace orv {

struct Notification {
  std::string title;
  std::string body;
  std::string link;  // handed to the click handler
};

// Text for a notification body that the server reads as markup: "<", ">" and "&" shown as
// themselves. Only these three, which every server's markup knows.
inline std::string markupEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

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
