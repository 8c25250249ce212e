#include "util/log.h"

#include <cstdio>
#include <string>

namespace orv {

void logLine(std::string_view text) {
  // One write per line so lines from different threads do not interleave.
  std::string line;
  line.reserve(text.size() + 9);
  line += "orvane: ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orv
