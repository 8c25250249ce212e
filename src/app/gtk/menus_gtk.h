#pragma once
// The application as GTK sees it: the menu bar on the GtkApplication (shown by application
// windows), its keys, minimising the main window, quitting, and starting programs.
#include <gtk/gtk.h>

#include <memory>

#include "platform/app_control.h"

namespace orv {

class GtkAppControl : public AppControl {
 public:
  explicit GtkAppControl(GtkApplication* app);
  ~GtkAppControl() override;
  GtkAppControl(const GtkAppControl&) = delete;
  GtkAppControl& operator=(const GtkAppControl&) = delete;

  // The window that minimizeMainWindow() acts on; none until the main window exists.
  void setMainWindow(GtkWindow* window) { mainWindow_ = window; }

  void setMenuBar(const std::vector<Menu>& menus, CommandHandler onCommand) override;
  void minimizeMainWindow() override;
  void terminate() override;
  bool startDetached(const std::vector<std::string>& argv) override;

  struct Route;

 private:
  GtkApplication* app_;
  GtkWindow* mainWindow_ = nullptr;
  std::shared_ptr<CommandHandler> onCommand_ = std::make_shared<CommandHandler>();
};

}  // namespace orv
