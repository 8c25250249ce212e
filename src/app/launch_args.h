#pragma once
// The command line: base URL, data folder and version at fixed positions, plus "--hidden".
#include <string>
#include <vector>

#include "util/url.h"

namespace orv {

inline constexpr const char* appName = "智能Orvane";
// The launcher and the running-copy test know the program by this file name.
inline constexpr const char* executableName = "智能Orvane窗口";
inline constexpr const char* defaultServiceURL = "http://127.0.0.1:8765/";

struct LaunchArgs {
  std::string arg;      // first argument, or the default URL
  Url startURL;         // `arg` parsed; the default URL when empty or unparsable
  std::string dataArg;  // second argument, or ""
  std::string verArg;   // third argument, or ""
  bool hiddenArg = false;
  bool selftest = false;  // only when "--selftest" is the first argument
};

// `args` excludes the program path. "--hidden" counts anywhere and does not shift positions.
LaunchArgs parseLaunchArgs(const std::vector<std::string>& args);

// "<dataDir>/.show-window": plain concatenation, so no data folder gives "/.show-window".
std::string showWindowFlagPath(const std::string& dataDir);

// What a second copy does before it exits: leave the show-window flag for the running copy,
// unless it was started hidden or without a data folder. Failures are silent.
void handOver(const LaunchArgs& args);

}  // namespace orv
