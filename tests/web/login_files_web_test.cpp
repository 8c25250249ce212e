// A login file written from the real engine's cookie store and read back into another store
// keeps every attribute of every cookie.
#include <gtest/gtest.h>

#include "fakes/temp_dir.h"
#include "shops/login_files.h"
#include "util/files.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

namespace orv {
namespace {

using test::spinUntil;

std::vector<Cookie> cookiesOf(WebStore& store) {
  std::optional<std::vector<Cookie>> got;
  store.allCookies([&](std::vector<Cookie> c) { got = std::move(c); });
  EXPECT_TRUE(spinUntil([&] { return got.has_value(); }));
  return got.value_or(std::vector<Cookie>{});
}

TEST(LoginFilesEngine, AFileRoundTripKeepsEveryAttribute) {
  test::ensureGtk();
  test::TempDir dir;
  auto engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
  auto from = engine->store("login-from");
  auto to = engine->store("login-to");
  ASSERT_TRUE(from && to);

  const double inADay = static_cast<double>(g_get_real_time() / 1000000 + 86400);
  auto make = [](std::string name, std::string domain) {
    Cookie c;
    c.name = std::move(name);
    c.value = "v-" + c.name + "=a;b";
    c.domain = std::move(domain);
    return c;
  };
  std::vector<Cookie> cases;
  {
    Cookie none = make("sessionid", ".jinritemai.com");
    none.secure = true;
    none.httpOnly = true;
    none.expires = inADay + 0.5;
    none.sameSite = "none";
    Cookie lax = make("lax", "fxg.jinritemai.com");
    lax.path = "/ffa";
    lax.sameSite = "Lax";
    Cookie strict = make("strict", ".taobao.com");
    strict.expires = inADay;
    strict.sameSite = "STRICT";
    Cookie session = make("session", "jd.com");
    cases = {none, lax, strict, session};
  }
  for (const auto& c : cases) {
    std::optional<bool> ok;
    from->setCookie(c, [&](bool r) { ok = r; });
    ASSERT_TRUE(spinUntil([&] { return ok.has_value(); }));
    ASSERT_TRUE(*ok) << c.name;
  }

  const std::string file = dir.str() + "/.登录状态";
  auto text = logins::fileText(cookiesOf(*from), {"jinritemai.com", "taobao.com", "jd.com"});
  ASSERT_TRUE(text);
  ASSERT_TRUE(writeFileAtomic(file, *text, 0600));
  auto read = logins::readFile(file);
  ASSERT_EQ(read.state, logins::ReadState::ok);
  ASSERT_EQ(read.entries.size(), cases.size());
  for (const Json& entry : read.entries) {
    // The policy's name as the service and other copies of these files write it.
    EXPECT_TRUE(entry["sameSite"] == "none" || entry["sameSite"] == "lax" || entry["sameSite"] == "strict")
        << entry.dump();
    auto cookie = logins::fromEntry(entry);
    ASSERT_TRUE(cookie);
    std::optional<bool> ok;
    to->setCookie(*cookie, [&](bool r) { ok = r; });
    ASSERT_TRUE(spinUntil([&] { return ok.has_value(); }));
    EXPECT_TRUE(*ok) << entry.dump();
  }

  const auto back = cookiesOf(*to);
  ASSERT_EQ(back.size(), cases.size());
  for (const auto& want : cases) {
    SCOPED_TRACE(want.name);
    auto got = std::find_if(back.begin(), back.end(), [&](const Cookie& c) { return c.name == want.name; });
    ASSERT_NE(got, back.end());
    EXPECT_EQ(got->value, want.value);
    EXPECT_EQ(got->domain, want.domain);
    EXPECT_EQ(got->path, want.path);
    EXPECT_EQ(got->secure, want.secure);
    EXPECT_EQ(got->httpOnly, want.httpOnly);
    ASSERT_EQ(got->expires.has_value(), want.expires.has_value());
    if (want.expires) {
      EXPECT_NEAR(*got->expires, *want.expires, 1.0);
    }
    std::string policy = want.sameSite.value_or("none");
    for (char& ch : policy) ch = static_cast<char>(g_ascii_tolower(ch));
    EXPECT_EQ(got->sameSite.value_or(""), policy);
  }

  // A date past what the engine can hold is kept at its far end, not dropped or wrapped.
  Cookie far = make("far", "jd.com");
  far.expires = 1e300;
  std::optional<bool> ok;
  to->setCookie(far, [&](bool r) { ok = r; });
  ASSERT_TRUE(spinUntil([&] { return ok.has_value(); }));
  const auto all = cookiesOf(*to);
  auto kept = std::find_if(all.begin(), all.end(), [](const Cookie& c) { return c.name == "far"; });
  ASSERT_NE(kept, all.end());
  EXPECT_GT(kept->expires.value_or(0), 4e9);
}

}  // namespace
}  // namespace orv
