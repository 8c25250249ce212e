#pragma once
// The application as a whole: its menu bar, its main window's minimising, ending the process
// and starting other programs.
#include <string>
#include <vector>

#include "platform/menu_model.h"

namespace orv {

class AppControl {
public:
  virtual ~AppControl() = default;
  // Installs the menu bar and its keys; delegate and monitor rows come back through
  // `onCommand`, first-responder rows the toolkit handles itself unless it does not know them.
  virtual void setMenuBar(const std::vector<Menu>& menus, CommandHandler onCommand) = 0;
  virtual void minimizeMainWindow() = 0;
  // Ends the main loop; the process exits once the caller's work returns.
  virtual void terminate() = 0;
  // Starts a program detached from this one (own session, no standard streams), with `argv`
  // passed as it is: no shell sees it. A bare argv[0] is looked up on PATH. False when it
  // could not be started.
  virtual bool startDetached(const std::vector<std::string>& argv) = 0;
};

}  // namespace orv
