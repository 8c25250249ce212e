#pragma once
// The monitor probe's home: a 1280 x 860 window the user never sees, so that the pages it reads
// lay out as on a desktop screen and keep running.
#include <memory>

#include "web/web_engine.h"

namespace orv {

enum class ProbeHome {
  // Off-screen and mapped where the display allows it (X11), else laid out unmapped.
  best,
  // Laid out at 1280 x 860 but never mapped: the page counts as hidden, so nothing that waits
  // for painting (animation frames, intersection and resize observers) runs.
  unmapped,
};

// Puts `view` (one of the WebKitGTK engine's) into its window; the window goes, giving the view
// back, when the answer goes. None when the view is not the engine's.
std::shared_ptr<void> hostProbeWindow(WebView& view, ProbeHome home = ProbeHome::best);

}  // namespace orv
