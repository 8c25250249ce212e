#pragma once
#include <memory>

#include "shops/backend_window.h"

namespace orv {

// The shop backend window in GTK 4: two bars, the state line and the stacked tab views.
std::unique_ptr<BackendWindow> makeGtkBackendWindow(BackendWindowEvents events);

// The window's one-button message "好" on its own, for when the window does not exist.
void showGtkAlert(const std::string& text);

}  // namespace orv
