#include "shops/shop_platform.h"

#include <glib.h>

namespace orv {

ShopPlatform withSystemClocks(ShopPlatform platform) {
  platform.unixTime = [] { return static_cast<double>(g_get_real_time()) / 1e6; };
  platform.localTime = [] {
    LocalTime t;
    if (GDateTime* now = g_date_time_new_now_local()) {
      t = {g_date_time_get_year(now), g_date_time_get_month(now), g_date_time_get_day_of_month(now),
           g_date_time_get_hour(now)};
      g_date_time_unref(now);
    }
    return t;
  };
  platform.newUuid = [] {
    gchar* id = g_uuid_string_random();
    std::string text(id);
    g_free(id);
    for (char& c : text)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
  };
  return platform;
}

}  // namespace orv
