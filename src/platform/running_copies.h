#pragma once
// Other running processes of this user whose executable has a given file name.
#include <string>
#include <vector>
#include <sys/types.h>

namespace orv {

// Scans `procRoot` (normally "/proc") for processes owned by the calling user, other than
// `excludePid`, whose executable's file name (last path component of "<pid>/exe", with a
// trailing " (deleted)" removed) equals `exeName`. Processes whose executable cannot be read
// (other users, kernel threads, zombies) never match. Answers their ids in ascending order.
std::vector<pid_t> runningCopies(const std::string& exeName, pid_t excludePid,
                                 const std::string& procRoot = "/proc");

}  // namespace orv
