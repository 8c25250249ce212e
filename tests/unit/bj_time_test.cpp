#include "util/bj_time.h"

#include <regex>

#include <glib.h>
#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(BjTime, FormatsInBeijingTime) {
  EXPECT_EQ(bjTime(0), "1970-01-01 08:00:00");
  EXPECT_EQ(bjTime(1700000000), "2023-11-15 06:13:20");
  // Crosses the date line into the next day and a leap day.
  EXPECT_EQ(bjTime(951840000), "2000-03-01 00:00:00");  // 2000-02-29 16:00 UTC
  // A northern summer instant: no daylight saving shift.
  EXPECT_EQ(bjTime(1719792000), "2024-07-01 08:00:00");
  EXPECT_EQ(bjTime(-1), "1970-01-01 07:59:59");
}

TEST(BjTime, OutOfRangeGivesEmpty) {
  EXPECT_EQ(bjTime(INT64_MAX), "");
  EXPECT_EQ(bjTime(INT64_MIN), "");
}

TEST(BjTime, NowIsCurrent) {
  const std::int64_t before = g_get_real_time() / G_USEC_PER_SEC;
  const std::string now = bjNow();
  const std::int64_t after = g_get_real_time() / G_USEC_PER_SEC;
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << now;
  EXPECT_TRUE(now == bjTime(before) || now == bjTime(after)) << now;
}

}  // namespace
}  // namespace orv
