#include "guards/login_scanner.h"

#include "util/log.h"

namespace orv {

void LoginScanner::run() { notBuiltYet("LoginScanner::run"); }

}  // namespace orv
