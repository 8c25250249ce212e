#include "util/bj_time.h"

#include <glib.h>

namespace orv {

namespace {

GTimeZone* beijingZone() {
  // Shared for the life of the process; China has had no daylight saving since 1991, so a
  // fixed +08:00 is a faithful stand-in when the zone database is not installed.
  static GTimeZone* zone = [] {
    GTimeZone* tz = g_time_zone_new_identifier("Asia/Shanghai");
    return tz ? tz : g_time_zone_new_offset(8 * 3600);
  }();
  return zone;
}

}  // namespace

std::string bjTime(std::int64_t unixSeconds) {
  GDateTime* utc = g_date_time_new_from_unix_utc(unixSeconds);
  if (!utc) return "";  // outside the years 1..9999
  GDateTime* local = g_date_time_to_timezone(utc, beijingZone());
  g_date_time_unref(utc);
  if (!local) return "";
  gchar* formatted = g_date_time_format(local, "%Y-%m-%d %H:%M:%S");
  g_date_time_unref(local);
  if (!formatted) return "";
  std::string out(formatted);
  g_free(formatted);
  return out;
}

std::string bjNow() { return bjTime(g_get_real_time() / G_USEC_PER_SEC); }

}  // namespace orv
