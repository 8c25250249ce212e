#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Without leading and trailing white space and line breaks (Unicode white space included).
// Text that is not valid UTF-8 is answered unchanged.
std::string trimmed(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD, for places that must pass on
// whatever they were given.
std::string madeValidUtf8(std::string_view text);

// The first `count` characters (Unicode code points) of UTF-8 text, never cutting inside one.
// Invalid bytes are replaced by U+FFFD first, so the answer is always valid UTF-8.
std::string firstCharacters(std::string_view utf8, std::size_t count);

// Text made safe to stand in HTML, as element content or a quoted attribute value: & < > " '
// become character references, invalid UTF-8 and NUL become U+FFFD.
std::string htmlEscaped(std::string_view text);

// Letters A to Z made lower case; every other byte as it is (host names, paths, policy words).
std::string asciiLower(std::string_view text);

// The whole content of a regular file of at most `maxBytes` when it is valid UTF-8; none
// otherwise (missing, unreadable, a folder, a FIFO, too large). Never blocks.
std::optional<std::string> readUtf8File(const std::string& path, std::size_t maxBytes = 1 << 20);

}  // namespace orv
