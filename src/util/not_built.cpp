#include <set>
#include <string>

#include "util/log.h"

namespace orv {

void notBuiltYet(std::string_view operation) {
  static std::set<std::string, std::less<>> said;
  if (said.contains(operation)) return;
  said.emplace(operation);
  logLine(std::string("not built yet: ") + std::string(operation));
}

}  // namespace orv
