#pragma once
#include <memory>
#include <string>

#include "publish/publish_window.h"

namespace orv {

// The publishing window in GTK 4: the header strip, the two bars, the state line and the
// stacked account views.
std::unique_ptr<PublishWindow> makeGtkPublishWindow(PublishWindowEvents events);

// A one-button message "好" on its own, for when the window does not exist.
void showGtkPublishAlert(const std::string& text);

}  // namespace orv
