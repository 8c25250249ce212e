#pragma once
// The web engine on WebKitGTK 6.0.
#include <memory>
#include <string>
#include <vector>

#include "web/web_engine.h"

namespace orv {

// For development and tests only: one certificate (a PEM file) that every store of the engine
// accepts for the host names it is issued for, as far as they are `domains` or lie below one
// of them. Certificate checks stay on for every other certificate and name. No file: nothing
// beyond the system's trust.
struct DevTlsTrust {
  std::string certFile;
  std::vector<std::string> domains;
};

// Stores live in `dataDir`/stores/<identifier> (the default store in "default") with their
// caches in `cacheDir`/stores/<identifier>. Empty folders mean the user's own:
// $XDG_DATA_HOME/orvane-shell and $XDG_CACHE_HOME/orvane-shell. Needs a display.
std::shared_ptr<WebEngine> makeWebkitEngine(std::string dataDir = {}, std::string cacheDir = {},
                                            DevTlsTrust devTls = {});

}  // namespace orv
