#pragma once
// Starting other programs without a shell in between.
#include <string>
#include <vector>

namespace orv {

// Starts `argv` detached: its own session, standard streams on /dev/null, reaped by the
// system rather than by us. A bare argv[0] is looked up on PATH. False when it did not start.
bool startDetachedProcess(const std::vector<std::string>& argv);

}  // namespace orv
