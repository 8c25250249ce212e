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

// The folder of the show request that needs no data folder: "orvane-shell" in the user's
// runtime folder (XDG_RUNTIME_DIR, else GLib's fallback in the cache folder).
std::string showRequestFolder();

// Leaves the show request in `folder` (made 0700 when missing). Refused, with false, when
// `folder` is a link, not a folder or not the user's own.
bool leaveShowRequest(const std::string& folder);
// Takes the show request away; true when there was one. Nothing is taken from a folder that
// leaveShowRequest would refuse.
bool takeShowRequest(const std::string& folder);

// What a second copy does before it exits, unless it was started hidden: leave the show-window
// flag in the data folder, when there is one, and the show request in `requestFolder`, when
// given. True when the running copy was asked through either; failures are otherwise silent.
bool handOver(const LaunchArgs& args, const std::string& requestFolder);

// The one line a second copy says on stderr: who runs, and whether it was asked to show its
// window (`asked`) or left alone (a hidden start).
std::string handOverMessage(const std::vector<long>& running, bool hidden, bool asked);

}  // namespace orv
