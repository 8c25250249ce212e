#pragma once
#include <gtk/gtk.h>

#include <memory>

#include "app/main_window.h"
#include "platform/user_defaults.h"
#include "web/web_engine.h"

namespace orv {

class AppDelegate;

// The main window as a GTK window around the main web view, made on `engine`. Window sizes are
// remembered in `defaults`, which must outlive the window.
std::unique_ptr<MainWindow> makeGtkMainWindow(AppDelegate& app, std::shared_ptr<WebEngine> engine,
                                              UserDefaults& defaults);
// The GTK window behind a main window made by makeGtkMainWindow; none for any other.
GtkWindow* gtkWindowOf(MainWindow& window);

}  // namespace orv
