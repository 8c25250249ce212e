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
      // As the engine writes it: default ports dropped, an empty path is "/".
      {"HTTP://LocalHost:80/A/B?Q", "http://localhost/A/B?Q", "http", "localhost", -1, "/A/B", "Q"},
      {"https://h:443", "https://h/", "https", "h", -1, "/", ""},
      {"http://h/登录?名=值", "http://h/%E7%99%BB%E5%BD%95?%E5%90%8D=%E5%80%BC", "http", "h", -1,
       "/%E7%99%BB%E5%BD%95", "%E5%90%8D=%E5%80%BC"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x", "http", "::1", 8080, "/x", ""},
      // What the engine leaves raw stays raw; what it escapes is escaped.
      {"http://127.0.0.2:8080/evil.html?q=a|b", "http://127.0.0.2:8080/evil.html?q=a|b", "http",
       "127.0.0.2", 8080, "/evil.html", "q=a|b"},
      {"http://h/a|b^c{d}`e?q={x}^|`'#f{`}", "http://h/a|b%5Ec%7Bd%7D%60e?q={x}^|`%27#f{%60}", "http",
       "h", -1, "/a|b%5Ec%7Bd%7D%60e", "q={x}^|`%27"},
      {"http://h/a b?c d<\">", "http://h/a%20b?c%20d%3C%22%3E", "http", "h", -1, "/a%20b",
       "c%20d%3C%22%3E"},
      // Every "%" is kept as it is, as the engine keeps it, escape or not.
      {"http://h/a%zz?p=100%", "http://h/a%zz?p=100%", "http", "h", -1, "/a%zz", "p=100%"},
      {"http://h/%7e%41%%34%31?%7e", "http://h/%7e%41%%34%31?%7e", "http", "h", -1, "/%7e%41%%34%31", "%7e"},
      {"http://%66X%2Eh/", "http://fx.h/", "http", "fx.h", -1, "/", ""},
      {" http://h/x\n\t ", "http://h/x", "http", "h", -1, "/x", ""},
      {"http://h/a\tb\nc", "http://h/abc", "http", "h", -1, "/abc", ""},
      {"http:\\\\h\\x\\y?a\\b", "http://h/x/y?a\\b", "http", "h", -1, "/x/y", "a\\b"},
      {"https:/h/x", "https://h/x", "https", "h", -1, "/x", ""},
      {"http://h/./a/../b", "http://h/b", "http", "h", -1, "/b", ""},
      {"https://中文.example/", "https://xn--fiq228c.example/", "https", "xn--fiq228c.example", -1, "/", ""},
      {"javascript://fxg.jinritemai.com/%0Aalert(1)", "javascript://fxg.jinritemai.com/%0Aalert(1)",
       "javascript", "fxg.jinritemai.com", -1, "/%0Aalert(1)", ""},
      {"about:blank", "about:blank", "about", "", -1, "blank", ""},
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
  for (const char* bad : {"", "  ", "http://127.0.0.1:abc/", "http://127.0.0.1:99999/", "127.0.0.1/x",
                          "/api/x", "http://", "http:///", "https://?x", "http://a b/", "http://h^/",
                          "http://h|x/", "http://h%3a1/", "http://h%/", "http://[::1/", "1http://h/",
                          // escapes in a host that decode to bytes which are not UTF-8
                          "http://%80abc/", "ws:/<80h/",
                          // '<' in a host or port, which is not an escape
                          "http://ex<61mple.com/x", "foo://a<62/", "http://h:<38/"}) {
    EXPECT_FALSE(Url::parse(bad)) << bad;
  }
}

TEST(UrlParse, WhatItWritesItReadsAgainAndNothingThrows) {
  // Found by fuzzing: GUri reads some of these but cannot write them back.
  for (const char* odd : {"http:/.//?dcba;#e", "foo:/.//?a#b", "foo://h/..//x", "http://h/%", "http://h/%%41", "http://h:8%30/",
                          "http://h/?%\x01#%", "http:", "http:?", "mailto:a@b", "data:text/html,<b>",
                          "http://a@b@c/", "http://[::1]:80/", "HTTPS://H:443?Q#F", "ws://h:80", "ws:/<80httpp://\x80/", "http://u<v@h/",
                          "foo://%80x/"}) {
    std::optional<Url> url;
    ASSERT_NO_THROW(url = Url::parse(odd)) << odd;
    if (!url) continue;
    auto again = Url::parse(url->str());
    ASSERT_TRUE(again) << odd << " -> " << url->str();
    EXPECT_EQ(again->str(), url->str()) << odd;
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
      {"http://h/x/y", "a b", "http://h/x/a%20b"},
      {"http://h/x/y", "{x}|^?{y}|^", "http://h/x/%7Bx%7D|%5E?{y}|^"},
      {"http://h/x/y", "%zz", "http://h/x/%zz"},
      {"http://h/x/y", "\\\\other\\p", "http://other/p"},
      {"http://h/x/y", "/.//z", "http://h//z"},
  };
  for (const auto& c : cases) {
    auto resolved = Url::parse(c.base)->resolve(c.reference);
    ASSERT_TRUE(resolved) << c.base << " + " << c.reference;
    EXPECT_EQ(resolved->str(), c.expected);
  }
}

TEST(UrlResolve, RefusesMalformedReferences) {
  auto base = Url::parse("http://h/x/y");
  for (const char* bad : {"http://h:99999/", "//h^/x", "http://", "//a b/"}) {
    EXPECT_FALSE(base->resolve(bad)) << bad;
  }
}

}  // namespace
}  // namespace orv
