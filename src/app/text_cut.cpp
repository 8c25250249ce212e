#include "app/text_cut.h"

#include <glib.h>

#include "util/text.h"

namespace orv {

std::string firstCharacters(std::string_view utf8, std::size_t count) {
  if (utf8.empty() || count == 0) return {};
  const std::string valid = madeValidUtf8(utf8);
  const gchar* end = valid.c_str();
  for (std::size_t i = 0; i < count && *end != '\0'; ++i) end = g_utf8_next_char(end);
  return valid.substr(0, static_cast<std::size_t>(end - valid.c_str()));
}

}  // namespace orv
