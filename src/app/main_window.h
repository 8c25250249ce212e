#pragma once
// The main window with its web view, as the start-up sequence and the service link see it.
#include <string>

#include "util/url.h"

namespace orv {

class MainWindow {
public:
  virtual ~MainWindow() = default;
  // Make the window key, bring it to the front and activate the application.
  virtual void present() = 0;
  // The local splash page with a status text, in its normal or its error form.
  virtual void showSplash(const std::string& text, bool error) = 0;
  // Load the service UI from its base URL.
  virtual void loadService(const Url& base) = 0;
};

}  // namespace orv
