#pragma once
#include <memory>

#include "shops/backend_window.h"

namespace orv {

// The shop backend window in GTK 4: two bars, the state line and the stacked tab views.
std::unique_ptr<BackendWindow> makeGtkBackendWindow(BackendWindowEvents events);

}  // namespace orv
