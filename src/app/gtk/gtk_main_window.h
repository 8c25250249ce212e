#pragma once
#include <memory>

#include "app/main_window.h"

namespace orv {

class AppDelegate;

// The main window as a GTK window holding one web view.
std::unique_ptr<MainWindow> makeGtkMainWindow(AppDelegate& app);

}  // namespace orv
