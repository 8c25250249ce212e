#include "service/log_message.h"

#include <gtest/gtest.h>

#include "util/url.h"

namespace orv {
namespace {

// What the service receives: the path resolved against the base, as sent on the wire.
std::string sent(std::string_view message, LogEncoding encoding) {
  return Url::parse("http://127.0.0.1:8765/")->resolve(logPath(message, encoding))->str();
}

TEST(LogMessage, BothEncodingsOnTheWire) {
  const std::string base = "http://127.0.0.1:8765/api/native/log?msg=";
  struct Case {
    std::string message, lettersDigits, query;
  } cases[] = {
      {"a&b", "a%26b", "a&b"},
      {"a b", "a%20b", "a%20b"},
      {"登录", "%E7%99%BB%E5%BD%95", "%E7%99%BB%E5%BD%95"},
      {"ok😀", "ok%F0%9F%98%80", "ok%F0%9F%98%80"},
      {"导航守卫：x=1/2?", "%E5%AF%BC%E8%88%AA%E5%AE%88%E5%8D%AB%EF%BC%9Ax%3D1%2F2%3F",
       "%E5%AF%BC%E8%88%AA%E5%AE%88%E5%8D%AB%EF%BC%9Ax=1/2?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sent(c.message, LogEncoding::lettersDigits), base + c.lettersDigits) << c.message;
    EXPECT_EQ(sent(c.message, LogEncoding::query), base + c.query) << c.message;
  }
  EXPECT_EQ(logPath("\xff", LogEncoding::query), "api/native/log?msg=") << "unencodable: empty";
}

}  // namespace
}  // namespace orv
