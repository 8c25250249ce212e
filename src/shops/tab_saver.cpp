#include "shops/tab_saver.h"

#include "util/log.h"

namespace orv {

void TabSaver::run() { notBuiltYet("TabSaver::run"); }

}  // namespace orv
