#include "util/text.h"

#include <glib.h>

#include "util/files.h"

namespace orv {

std::string trimmed(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return std::string(text);
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin)))
    begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !g_unichar_isspace(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::string madeValidUtf8(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

std::optional<std::string> readUtf8File(const std::string& path, std::size_t maxBytes) {
  auto content = readRegularFile(path, maxBytes);
  if (!content || !g_utf8_validate(content->data(), static_cast<gssize>(content->size()), nullptr))
    return std::nullopt;
  return content;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string firstCharacters(std::string_view utf8, std::size_t count) {
  if (utf8.empty() || count == 0) return {};
  const std::string valid = madeValidUtf8(utf8);
  const gchar* end = valid.c_str();
  for (std::size_t i = 0; i < count && *end != '\0'; ++i) end = g_utf8_next_char(end);
  return valid.substr(0, static_cast<std::size_t>(end - valid.c_str()));
}

std::string htmlEscaped(std::string_view text) {
  const std::string valid = madeValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\0': out += "\uFFFD"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace orv
