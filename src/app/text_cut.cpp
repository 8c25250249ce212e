#include "app/text_cut.h"

#include <glib.h>

namespace orv {

std::string firstCharacters(std::string_view utf8, std::size_t count) {
  if (utf8.empty() || count == 0) return {};
  gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
  const gchar* end = valid;
  for (std::size_t i = 0; i < count && *end != '\0'; ++i) end = g_utf8_next_char(end);
  std::string result(valid, static_cast<std::size_t>(end - valid));
  g_free(valid);
  return result;
}

}  // namespace orv
