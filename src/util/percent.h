#pragma once
// The two percent-encodings used for log messages and other query values sent to the service.
#include <string>
#include <string_view>

namespace orv {

// Unicode letters, marks and numbers stay as they are; every other character becomes %XX of
// its UTF-8 bytes. Text that is not valid UTF-8 cannot be encoded and gives "".
std::string encodeLettersDigits(std::string_view utf8);

// The characters RFC 3986 allows in a query stay (ASCII letters and digits, "-._~",
// "!$&'()*+,;=", ":@/?"); everything else becomes %XX of its UTF-8 bytes.
// Text that is not valid UTF-8 gives "".
std::string encodeQuery(std::string_view utf8);

}  // namespace orv
