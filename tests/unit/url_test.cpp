#include "util/url.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

struct ParseCase {
  const char* input;
  const char* text;
  const char* scheme;
  const char* host;
  int port;
  const char* path;
  const char* query;
};

TEST(UrlParse, ReadsTheParts) {
  const ParseCase cases[] = {
      {"http://127.0.0.1:9000/", "http://127.0.0.1:9000/", "http", "127.0.0.1", 9000, "/", ""},
      // Escapes stay escaped: the service tells "&" from "%26" in a query.
      {"http://h/api/native/log?msg=a%26b&x=1", "http://h/api/native/log?msg=a%26b&x=1", "http",
       "h", -1, "/api/native/log", "msg=a%26b&x=1"},
      {"HTTP://LocalHost:80/A/B?Q", "http://localhost:80/A/B?Q", "http", "localhost", 80,
       "/A/B", "Q"},
      {"http://h/登录?名=值", "http://h/%E7%99%BB%E5%BD%95?%E5%90%8D=%E5%80%BC", "http", "h", -1,
       "/%E7%99%BB%E5%BD%95", "%E5%90%8D=%E5%80%BC"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x", "http", "::1", 8080, "/x", ""},
      {"https://h", "https://h", "https", "h", -1, "", ""},
      {"file:///tmp/a", "file:///tmp/a", "file", "", -1, "/tmp/a", ""},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->str(), c.text) << c.input;
    EXPECT_EQ(url->scheme(), c.scheme) << c.input;
    EXPECT_EQ(url->host(), c.host) << c.input;
    EXPECT_EQ(url->port(), c.port) << c.input;
    EXPECT_EQ(url->path(), c.path) << c.input;
    EXPECT_EQ(url->query(), c.query) << c.input;
  }
}

TEST(UrlParse, RefusesWhatIsNotAnAbsoluteUrl) {
  for (const char* bad : {"", "http://127.0.0.1:abc/", "http://127.0.0.1:99999/", "127.0.0.1/x",
                          "/api/x", "http://h/a b", "http://h/a%zz", "http://h/a%2",
                          "http://h/<x>", "http://h/\n", " http://h/"}) {
    EXPECT_FALSE(Url::parse(bad)) << bad;
  }
}

TEST(UrlParse, ComparesByText) {
  EXPECT_EQ(Url::parse("http://H/x"), Url::parse("http://h/x"));
  EXPECT_NE(Url::parse("http://h/x"), Url::parse("http://h/x/"));
}

TEST(UrlResolve, FollowsRelativeReferences) {
  const struct {
    const char* base;
    const char* reference;
    const char* expected;
  } cases[] = {
      {"http://127.0.0.1:9000/", "api/native/log?msg=a%26b",
       "http://127.0.0.1:9000/api/native/log?msg=a%26b"},
      {"http://h/x/y", "z", "http://h/x/z"},
      {"http://h/x/y/", "z", "http://h/x/y/z"},
      {"http://h/x/y", "/z?q=1", "http://h/z?q=1"},
      {"http://h/x/y", "../../../z", "http://h/z"},
      {"http://h/x/y", "?q", "http://h/x/y?q"},
      {"http://h/x/y", "//other:1/p", "http://other:1/p"},
      {"http://h/x/y", "https://z/", "https://z/"},
      {"http://h/x/y", "日志", "http://h/x/%E6%97%A5%E5%BF%97"},
  };
  for (const auto& c : cases) {
    auto resolved = Url::parse(c.base)->resolve(c.reference);
    ASSERT_TRUE(resolved) << c.base << " + " << c.reference;
    EXPECT_EQ(resolved->str(), c.expected);
  }
}

TEST(UrlResolve, RefusesMalformedReferences) {
  auto base = Url::parse("http://h/x/y");
  for (const char* bad : {"a b", "a\tb", "%zz", "http://h:99999/", "{x}"}) {
    EXPECT_FALSE(base->resolve(bad)) << bad;
  }
}

}  // namespace
}  // namespace orv
