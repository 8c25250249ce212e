#pragma once
// Diagnostics for the person running the shell, on standard error. Lines meant for the
// service's log go through the service client instead.
#include <string_view>

namespace orv {

void logLine(std::string_view text);

// For operations whose behaviour has not been built yet: says so once per name on standard
// error, so that nothing silently pretends to work.
void notBuiltYet(std::string_view operation);

}  // namespace orv
