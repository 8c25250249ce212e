#pragma once

namespace orv {

// The process entry: self-test, single-instance hand-over, or the running shell.
int runShell(int argc, char** argv);

}  // namespace orv
