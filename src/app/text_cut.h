#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

// The first `count` characters (Unicode code points) of UTF-8 text, never cutting inside one.
// Invalid bytes are replaced by U+FFFD first, so the answer is always valid UTF-8.
std::string firstCharacters(std::string_view utf8, std::size_t count);

}  // namespace orv
