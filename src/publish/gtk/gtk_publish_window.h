#pragma once
#include <memory>
#include <string>

#include "publish/publish_window.h"

namespace orv {

// The publishing window in GTK 4: the header strip, the two bars, the state line and the
// stacked account views.
std::unique_ptr<PublishWindow> makeGtkPublishWindow(PublishWindowEvents events);

}  // namespace orv
