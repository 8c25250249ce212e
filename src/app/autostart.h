#pragma once
// Starting with the session: an XDG autostart entry that starts the program hidden, with the
// command line this copy was started with, so that the login start reaches the same service.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/launch_args.h"

namespace orv {

// "<config folder>/autostart/org.orvane.Shell.desktop" (XDG_CONFIG_HOME, else ~/.config).
std::string autostartPath();

// One argument as a desktop entry's Exec key holds it, escapes for a string value included:
// quoted when it holds a reserved character (or is empty), "%" doubled. None when it cannot be
// written at all: a control character (a line feed, say) or text that is not UTF-8.
std::optional<std::string> execArgument(std::string_view arg);

// The command line of the login start: `program`, the positions this copy was started with
// (none when it runs on the defaults; all three otherwise, so that "--hidden" shifts nothing),
// then "--hidden".
std::vector<std::string> autostartCommand(const std::string& program, const LaunchArgs& args);

// The whole entry; none when an argument cannot be written.
std::optional<std::string> autostartEntry(const std::vector<std::string>& command);

// The command to start the program by: "orvane-shell" when the installed program is on PATH
// under that name, else this executable's absolute path.
std::string autostartProgram();

// Whether the entry at `path` is there and not switched off ("Hidden=true").
bool autostartOn(const std::string& path);

// Writes (atomically) or removes the entry; false, with a line on stderr saying why, when that
// fails or the command line cannot be written.
bool setAutostart(const std::string& path, bool on, const std::vector<std::string>& command);

}  // namespace orv
