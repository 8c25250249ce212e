#pragma once
// Reading window.open's features text ("width=420,height=640") the way browsers do: names are
// case-insensitive, a value is read as far as it is a whole number, unknown names are skipped.
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "web/web_engine.h"

namespace orv {

inline WindowFeatures parseWindowFeatures(std::string_view text) {
  WindowFeatures out;
  out.fromScript = true;
  out.text = std::string(text);
  auto isSeparator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '='; };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !isSeparator(text[i])) ++i;
    std::string key(text.substr(start, i - start));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    start = i;
    while (i < text.size() && !isSeparator(text[i])) ++i;
    const std::string_view value = text.substr(start, i - start);
    std::optional<int> number;
    std::size_t k = 0;
    const bool negative = k < value.size() && value[k] == '-';
    if (negative || (k < value.size() && value[k] == '+')) ++k;
    long long n = 0;
    bool digits = false;
    for (; k < value.size() && std::isdigit(static_cast<unsigned char>(value[k])) && n < 1000000; ++k) {
      n = n * 10 + (value[k] - '0');
      digits = true;
    }
    if (digits) number = static_cast<int>(negative ? -n : n);
    if (!number) continue;
    if (key == "width" || key == "innerwidth") out.width = number;
    else if (key == "height" || key == "innerheight") out.height = number;
    else if (key == "left" || key == "screenx") out.x = number;
    else if (key == "top" || key == "screeny") out.y = number;
  }
  return out;
}

}  // namespace orv
