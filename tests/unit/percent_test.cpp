#include "util/percent.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

struct PercentCase {
  std::string input;
  std::string lettersDigits;
  std::string query;
};

TEST(Percent, EncodesBothWays) {
  const PercentCase cases[] = {
      {"", "", ""},
      {"a&b c", "a%26b%20c", "a&b%20c"},
      {"登录 ok", "登录%20ok", "%E7%99%BB%E5%BD%95%20ok"},
      {"😀", "%F0%9F%98%80", "%F0%9F%98%80"},
      {"-._~!$'()*+,;=:@/?", "%2D%2E%5F%7E%21%24%27%28%29%2A%2B%2C%3B%3D%3A%40%2F%3F",
       "-._~!$'()*+,;=:@/?"},
      {"%#[]\"<>\\^`{|}\n", "%25%23%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D%0A",
       "%25%23%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D%0A"},
      // Marks and non-ASCII numbers count as word characters; the ideographic space does not.
      {"e\u0301\u0663\u00B2\u3000", "e\u0301\u0663\u00B2%E3%80%80",
       "e%CC%81%D9%A3%C2%B2%E3%80%80"},
      {std::string("a\0b", 3), "a%00b", "a%00b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeLettersDigits(c.input), c.lettersDigits) << c.input;
    EXPECT_EQ(encodeQuery(c.input), c.query) << c.input;
  }
}

TEST(Percent, InvalidUtf8GivesEmpty) {
  for (const std::string bad : {"ab\xff", "\xc3\x28", "\xe7\x99", "\xed\xa0\x80" /* surrogate */,
                                "\xc0\xaf" /* overlong */}) {
    EXPECT_EQ(encodeLettersDigits(bad), "");
    EXPECT_EQ(encodeQuery(bad), "");
  }
}

}  // namespace
}  // namespace orv
