#pragma once
// Numbers as people and the service read them: always a point before the decimals, whatever
// locale the toolkit has switched the process to (printf follows LC_NUMERIC).
#include <charconv>
#include <string>

namespace orv {

// `value` with exactly `places` decimals, rounded; "0.00" style, no grouping.
inline std::string fixedDecimal(double value, int places) {
  char buffer[400];  // the largest double has 309 digits before the point
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

}  // namespace orv
