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

// How the engine runs its web processes. The defaults are what the program uses; benchmarks
// compare them with the engine's own.
struct WebProcessTuning {
  // Seconds between two looks of each web process's memory-pressure handler at its own memory
  // (the engine's default is 30).
  double memoryPollSeconds = 120;
  // The engine's caches for a web browser: a web process whose last page went is kept for five
  // minutes in case its site comes back, and memory caches are sized for browsing. A shell whose
  // tabs stay on their back offices only pays for them, so by default it does not keep them.
  bool browserCaches = false;
};

// Stores live in `dataDir`/stores/<identifier> (the default store in "default") with their
// caches in `cacheDir`/stores/<identifier>. Empty folders mean the user's own:
// $XDG_DATA_HOME/orvane-shell and $XDG_CACHE_HOME/orvane-shell. Needs a display.
std::shared_ptr<WebEngine> makeWebkitEngine(std::string dataDir = {}, std::string cacheDir = {},
                                            DevTlsTrust devTls = {}, WebProcessTuning tuning = {});

}  // namespace orv
