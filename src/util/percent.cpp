#include "util/percent.h"

#include <glib.h>

namespace orv {

namespace {

void appendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
}

// g_utf8_validate refuses NUL bytes, which are valid UTF-8, so check the runs between them.
bool validUtf8(std::string_view s) {
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t nul = s.find('\0', start);
    std::size_t end = nul == std::string_view::npos ? s.size() : nul;
    if (end > start &&
        !g_utf8_validate(s.data() + start, static_cast<gssize>(end - start), nullptr)) {
      return false;
    }
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  return true;
}

bool isLetterMarkOrNumber(gunichar ch) {
  switch (g_unichar_type(ch)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool isQueryChar(unsigned char c) {
  if (g_ascii_isalnum(c)) return true;
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/?";
  return kKept.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string encodeLettersDigits(std::string_view utf8) {
  if (!validUtf8(utf8)) return "";
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    // Character length from the lead byte; the text is known to be valid here.
    const char* p = utf8.data() + i;
    std::size_t len = utf8[i] == '\0' ? 1 : static_cast<std::size_t>(g_utf8_next_char(p) - p);
    std::string_view ch = utf8.substr(i, len);
    if (utf8[i] != '\0' && isLetterMarkOrNumber(g_utf8_get_char(p))) {
      out += ch;
    } else {
      appendEscaped(out, ch);
    }
    i += len;
  }
  return out;
}

std::string encodeQuery(std::string_view utf8) {
  if (!validUtf8(utf8)) return "";
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (isQueryChar(c)) {
      out += static_cast<char>(c);
    } else {
      appendEscaped(out, utf8.substr(i, 1));
    }
  }
  return out;
}

}  // namespace orv
