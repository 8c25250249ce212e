#pragma once
// The web engine on WebKitGTK 6.0.
#include <memory>
#include <string>

#include "web/web_engine.h"

namespace orv {

// Stores live in `dataDir`/stores/<identifier> (the default store in "default") with their
// caches in `cacheDir`/stores/<identifier>. Empty folders mean the user's own:
// $XDG_DATA_HOME/orvane-shell and $XDG_CACHE_HOME/orvane-shell. Needs a display.
std::shared_ptr<WebEngine> makeWebkitEngine(std::string dataDir = {}, std::string cacheDir = {});

}  // namespace orv
