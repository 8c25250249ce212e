#pragma once
// The main window with its web view, and the content-publishing page window, as the delegate
// sees them.
#include <memory>
#include <string>

#include "util/url.h"

namespace orv {

// A window showing one page of the service UI.
class PageWindow {
public:
  virtual ~PageWindow() = default;
  // Make the window key, bring it to the front and activate the application.
  virtual void present() = 0;
  virtual void load(const Url& url) = 0;
};

class MainWindow {
public:
  virtual ~MainWindow() = default;
  // Make the window key, bring it to the front and activate the application.
  virtual void present() = 0;
  // The splash over the main web view with a status text, in its normal or its error form; it
  // stays until the service UI that loadService begins next has painted.
  virtual void showSplash(const std::string& text, bool error) = 0;
  // Load the service UI from its base URL.
  virtual void loadService(const Url& base) = 0;

  // Load any page into the main web view (default cache policy, 60 s time-out).
  virtual void load(const Url& url) = 0;
  virtual void setTitle(const std::string& title) = 0;
  // Runs a script in the main web view's page; the result is not awaited.
  virtual void evaluate(const std::string& script) = 0;
  virtual double zoom() const = 0;
  virtual void setZoom(double zoom) = 0;
  virtual void reload() = 0;
  // A new content-publishing page window sharing the main web view's page bridge and start
  // script, not shown yet; none when it cannot be built.
  virtual std::unique_ptr<PageWindow> makePublishWindow() = 0;
};

}  // namespace orv
