// Login-state files: the format, the names, saving and restoring, on the fake engine with
// real files in a temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shops/catalog.h"
#include "shops/login_files.h"
#include "shops_test_fixture.h"
#include "util/background_writer.h"
#include "util/files.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* ownStore = "11111111-2222-4333-8444-555555555555";

Cookie ck(std::string name, std::string domain, std::string value = "v",
          std::optional<double> expires = std::nullopt) {
  Cookie c;
  c.name = std::move(name);
  c.domain = std::move(domain);
  c.value = std::move(value);
  c.expires = expires;
  return c;
}

std::string entriesText(const std::vector<Cookie>& cookies) {
  Json out = Json::array();
  for (const auto& c : cookies) out.push_back(logins::toEntry(c));
  return out.dump();
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LoginFilesTest : public ::testing::Test, public ShopFixture {
protected:
  std::string base() const { return (dir.path() / ".登录状态").string(); }
  std::shared_ptr<FakeStore> store(const std::string& id = "") { return engine->fakeStore(id); }
  // Delivers the stores' answers and waits until every queued file is on disk.
  void settle() {
    scheduler.runDue();
    fileWriter().waitIdle();
    scheduler.runDue();
  }
  void writeFile(const std::string& path, const std::string& text, double ageSeconds = 0) {
    { std::ofstream(path, std::ios::binary) << text; }
    const double when = unixNow - ageSeconds;
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
    times[0].tv_usec = times[1].tv_usec = 0;
    ::utimes(path.c_str(), times);
  }
  std::vector<std::string> namesIn(const std::string& path) {
    std::vector<std::string> out;
    auto json = parseJson(slurp(path));
    if (json && json->is_array())
      for (const auto& e : *json) out.push_back(e.value("name", "?") + "@" + e.value("domain", "?"));
    return out;
  }
  // One own-store user tab "x1" on `url`.
  void ownTab(const std::string& url = "https://a.example/home") {
    defaults->set(prefs::extraTabs, Json::array({{{"key", "x1"}, {"name", "我的店"}, {"url", url},
                                                  {"own", true}, {"store", ownStore}}}));
  }
};

TEST(LoginFileFormat, EntriesCarryTheFormatsKeysAndTypes) {
  Cookie full = ck("sid", ".jinritemai.com", "abc", 1700000000.5);
  full.path = "/x";
  full.secure = true;
  full.httpOnly = true;
  full.sameSite = "none";
  EXPECT_EQ(logins::toEntry(full), Json::parse(R"({"name":"sid","value":"abc","domain":".jinritemai.com",
      "path":"/x","secure":true,"httpOnly":true,"expires":1700000000.5,"sameSite":"none"})"));
  const Json session = logins::toEntry(ck("s", "jd.com"));
  EXPECT_FALSE(session.contains("expires"));
  EXPECT_FALSE(session.contains("sameSite"));

  auto back = logins::fromEntry(logins::toEntry(full));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->expires, full.expires);
  EXPECT_EQ(back->sameSite, full.sameSite);
  EXPECT_TRUE(back->secure && back->httpOnly);

  // The four texts are required; other members of the wrong type count as absent.
  struct Case {
    const char* json;
    bool made;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"value":"v","domain":"d","path":"/"})", false},
           {R"({"name":1,"value":"v","domain":"d","path":"/"})", false},
           {R"({"name":"n","value":null,"domain":"d","path":"/"})", false},
           {R"({"name":"n","value":"v","domain":["d"],"path":"/"})", false},
           {R"({"name":"n","value":"v","domain":"d"})", false},
           {R"({"name":"n","value":"v","domain":"d","path":"/","secure":"yes","expires":"soon","sameSite":3})", true},
       }) {
    SCOPED_TRACE(c.json);
    auto made = logins::fromEntry(Json::parse(c.json));
    ASSERT_EQ(made.has_value(), c.made);
    if (made) {
      EXPECT_FALSE(made->secure);
      EXPECT_FALSE(made->expires);
      EXPECT_FALSE(made->sameSite);
    }
  }
}

TEST(LoginFileFormat, SelectionMatchesDomainSuffixesAndDropsWhatIsNotText) {
  std::vector<Cookie> cookies{ck("a", ".jinritemai.com"), ck("b", "example.org"), ck("c", "jd.com"),
                              ck("bad", "jd.com", std::string("\xff\xfe", 2))};
  auto text = logins::fileText(cookies, catalog::keepDomains());
  ASSERT_TRUE(text);
  auto json = parseJson(*text);
  ASSERT_TRUE(json && json->is_array());
  ASSERT_EQ(json->size(), 2u) << *text;
  EXPECT_EQ((*json)[0]["name"], "a") << "the store's order";
  EXPECT_EQ((*json)[1]["name"], "c");
  EXPECT_FALSE(logins::fileText({ck("b", "example.org")}, catalog::keepDomains()));
}

TEST_F(LoginFilesTest, FileNames) {
  auto& m = monitor();
  EXPECT_EQ(m.cookieFile(), dir.str() + "/.登录状态");
  EXPECT_EQ(m.qcCookieFile(), base() + "-qianchuan") << "no shop name: nothing more";
  m.accounts.shopName = "店/铺:一";
  EXPECT_EQ(m.qcCookieFile(), base() + "-qianchuan-店_铺_一");
  m.accounts.shopName = std::string("甲店\0乙", 10);
  EXPECT_EQ(m.qcCookieFile(), base() + "-qianchuan-甲店_乙") << "not the file of a shop named 甲店";

  m.accounts.shopCookie["x1"] = (dir.path() / "svc-x1").string();
  EXPECT_EQ(m.ownCookieFile("x1", ownStore), base() + "-" + ownStore) << "the recorded file does not exist";
  dir.write("svc-x1", "[]");
  EXPECT_EQ(m.ownCookieFile("x1", ownStore), (dir.path() / "svc-x1").string());
  EXPECT_EQ(m.ownCookieFile("x2", "S"), base() + "-S");
}

TEST_F(LoginFilesTest, SaveWritesTheSelectionPrivatelyAndAnEmptyOneKeepsTheOldFile) {
  auto& m = monitor();
  auto s = store();
  s->cookies = {ck("sessionid", ".jinritemai.com", "1"), ck("other", "example.org")};
  const std::string file = base() + "-t";
  m.saveCookies(s, file);
  settle();
  EXPECT_EQ(namesIn(file), std::vector<std::string>{"sessionid@.jinritemai.com"});
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string before = slurp(file);
  s->cookies = {ck("other", "example.org")};
  m.saveCookies(s, file);
  settle();
  EXPECT_EQ(slurp(file), before) << "nothing matched: the old file stays";

  // A folder that is not there: the save fails quietly and leaves nothing behind.
  s->cookies = {ck("sessionid", ".jinritemai.com")};
  m.saveCookies(s, (dir.path() / "missing" / "f").string());
  settle();
  EXPECT_FALSE(dir.exists("missing"));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

TEST_F(LoginFilesTest, PeriodicSaveCoversQianchuanOwnTabsAndPlatformAccounts) {
  defaults->set(prefs::extraTabs,
                Json::array({{{"key", "x1"}, {"name", "a"}, {"url", "https://a.example/"}, {"own", true}, {"store", ownStore}},
                             {{"key", "x2"}, {"name", "b"}, {"url", "https://b.example/"}, {"own", true},
                              {"store", "11111111-2222-4333-8444-666666666666"}},
                             {{"key", "pub-1"}, {"name", "p"}, {"url", "https://p.example/"}, {"own", true},
                              {"store", "11111111-2222-4333-8444-777777777777"}}}));
  auto& m = monitor();
  for (const char* k : {"qianchuan", "x1", "x2", "pub-1"}) ASSERT_TRUE(m.web(k));
  settle();
  store(std::string(catalog::qcStoreId))->cookies = {ck("qc", ".jinritemai.com")};
  store(ownStore)->cookies = {ck("own1", ".taobao.com")};
  store("11111111-2222-4333-8444-666666666666")->cookies = {ck("own2", "jd.com")};
  store("11111111-2222-4333-8444-777777777777")->cookies = {ck("pub", "jd.com")};
  store()->cookies = {ck("sessionid", ".jinritemai.com"), ck("tb", ".taobao.com"), ck("t2", ".tmall.com")};
  for (const char* k : {"qianchuan", "x1", "x2", "pub-1", "tb"}) m.ui.siteStates[k] = "ok";
  m.accounts.shopName = "A/B";
  m.accounts.shopCookie["x2"] = (dir.path() / "svc-x2").string();  // recorded, not there yet
  m.logins.platAccounts = {{"tb", (dir.path() / "acct-tb").string()}, {"jd", (dir.path() / "acct-jd").string()}};
  m.saveCookies();
  settle();

  EXPECT_EQ(namesIn(base() + "-qianchuan"), std::vector<std::string>{"qc@.jinritemai.com"});
  EXPECT_EQ(namesIn(base() + "-qianchuan-A_B"), std::vector<std::string>{"qc@.jinritemai.com"});
  EXPECT_EQ(namesIn(base() + "-" + ownStore), std::vector<std::string>{"own1@.taobao.com"});
  EXPECT_EQ(namesIn((dir.path() / "svc-x2").string()), std::vector<std::string>{"own2@jd.com"});
  EXPECT_FALSE(dir.exists(".登录状态-11111111-2222-4333-8444-777777777777")) << "publishing tabs keep their own files";
  EXPECT_EQ(namesIn((dir.path() / "acct-tb").string()), (std::vector<std::string>{"tb@.taobao.com", "t2@.tmall.com"}));
  EXPECT_FALSE(dir.exists("acct-jd")) << "the JD tab is not logged in";
}

TEST_F(LoginFilesTest, SaveDyNowWritesTheDoudianFilesWhateverTheTabShows) {
  auto& m = monitor();
  store()->cookies = {ck("sessionid", ".jinritemai.com"), ck("tb", ".taobao.com"), ck("x", "example.org")};
  m.accounts.shopName = "A";
  m.accounts.accountPaths["A"] = (dir.path() / "acct-A").string();
  m.saveDyNow();
  settle();
  EXPECT_EQ(namesIn(base()), (std::vector<std::string>{"sessionid@.jinritemai.com", "tb@.taobao.com"}));
  EXPECT_EQ(namesIn((dir.path() / "acct-A").string()), std::vector<std::string>{"sessionid@.jinritemai.com"})
      << "the account file holds Doudian's domains only";
}

TEST_F(LoginFilesTest, SaveBeforeQuitOnALoginPageLeavesTheDoudianFileAndTheState) {
  auto& m = monitor();
  store()->cookies = {ck("sessionid", ".jinritemai.com")};
  struct Case {
    std::string url;
    std::optional<std::string> state;
  };
  for (const Case& c : {Case{"https://passport.jinritemai.com/", std::nullopt},
                        Case{"https://fxg.jinritemai.com/login/common", std::string("ok")},
                        Case{"https://example.org/", std::string("need")}}) {
    SCOPED_TRACE(c.url);
    m.web("fxg");
    fake("fxg")->currentUrl = c.url;
    if (c.state) m.ui.siteStates["fxg"] = *c.state;
    else m.ui.siteStates.erase("fxg");
    m.saveBeforeQuit();
    settle();
    EXPECT_FALSE(dir.exists(".登录状态"));
    auto it = m.ui.siteStates.find("fxg");
    EXPECT_EQ(it == m.ui.siteStates.end() ? std::nullopt : std::optional<std::string>(it->second), c.state);
    EXPECT_EQ(logLinesBesidesCookieWatch().back(), "窗口程序退出前存了一次登录（抖店后台不在登录状态，抖店那份没存）");
  }

  fake("fxg")->currentUrl = "https://fxg.jinritemai.com/ffa/mshop/homepage/index";
  m.ui.siteStates.erase("fxg");
  m.saveBeforeQuit();
  settle();
  EXPECT_EQ(logLinesBesidesCookieWatch().back(), "窗口程序退出前存了一次登录（含抖店）");
  EXPECT_FALSE(m.ui.siteStates.count("fxg")) << "a missing state stays missing";
  m.ui.siteStates["fxg"] = "ok";
  ASSERT_TRUE(m.fxgOK());
  m.ui.siteStates.erase("fxg");
  m.saveBeforeQuit();
  settle();
  EXPECT_EQ(namesIn(base()), std::vector<std::string>{"sessionid@.jinritemai.com"});
}

TEST_F(LoginFilesTest, RestoreSkipsPresentAndExpiredCookiesAndStaleDoudianOnes) {
  auto& m = monitor();
  const double future = unixNow + 86400, past = unixNow - 10;
  const std::vector<Cookie> saved{ck("sessionid", ".jinritemai.com", "saved", future),
                                  ck("sid_tt", ".jinritemai.com", "saved"),
                                  ck("d", ".doudian.com", "saved"),
                                  ck("tb", ".taobao.com", "saved"),
                                  ck("jd", "jd.com", "saved", future),
                                  ck("old", "jd.com", "saved", past)};
  struct Case {
    const char* what;
    double age;
    bool force;
    std::vector<std::string> restored;  // name=value of the store afterwards, by name
    std::string log;
  };
  const std::vector<Case> cases{
      {"fresh", 3600, false, {"sessionid=present", "sid_tt=saved", "d=saved", "tb=saved", "jd=saved"},
       "抖店登录凭证装回（.登录状态）：装了 sid_tt；系统里已有、没动 sessionid"},
      {"13 hours old", 13 * 3600 + 60, false, {"sessionid=present", "tb=saved", "jd=saved"},
       "抖店登录凭证：存下的「.登录状态」是 13 小时前的，太旧，这次不装回抖店凭证（其他平台照常装）"},
      {"13 hours old, forced", 13 * 3600 + 60, true,
       {"sessionid=saved", "sid_tt=saved", "d=saved", "tb=saved", "jd=saved"},
       "抖店登录凭证装回（.登录状态）：装了 sessionid、sid_tt；系统里已有、没动 无"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The present cookie, and an expired one of the same name that does not count as present.
    store()->cookies = {ck("sessionid", ".jinritemai.com", "present", future), ck("tb", ".taobao.com", "gone", past)};
    writeFile(base(), entriesText(saved), c.age);
    bool done = false;
    const auto logsBefore = logLines().size();
    m.restoreCookies(store(), base(), c.force, [&] { done = true; });
    settle();
    EXPECT_TRUE(done);
    std::set<std::string> got;
    for (const auto& k : store()->cookies) got.insert(k.name + "=" + k.value);
    EXPECT_EQ(got, std::set<std::string>(c.restored.begin(), c.restored.end()));
    const auto lines = logLines();
    ASSERT_GT(lines.size(), logsBefore);
    EXPECT_EQ(lines[logsBefore], c.log);
  }

  // Another store takes Doudian cookies from an old file: the age rule is the default store's.
  writeFile(base() + "-qianchuan", entriesText(saved), 20 * 3600);
  auto qc = store(std::string(catalog::qcStoreId));
  const auto logsBefore = logLines().size();
  m.restoreCookies(qc, base() + "-qianchuan");
  settle();
  EXPECT_EQ(qc->cookies.size(), 5u);
  EXPECT_EQ(logLines().size(), logsBefore) << "only the default store's restores are logged";
}

TEST_F(LoginFilesTest, DamagedFilesRestoreNothingAndSayItOnce) {
  auto& m = monitor();
  const std::string good = entriesText({ck("tb", ".taobao.com")});
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const std::vector<Case> cases{
      {"truncated", [&](const std::string& p) { writeFile(p, good.substr(0, good.size() / 2)); }},
      {"an object", [&](const std::string& p) { writeFile(p, R"({"name":"tb"})"); }},
      {"an array with a number", [&](const std::string& p) { writeFile(p, "[" + good.substr(1, good.size() - 2) + ",1]"); }},
      {"empty", [&](const std::string& p) { writeFile(p, ""); }},
      {"100 MB",
       [&](const std::string& p) {
         writeFile(p, good);
         ASSERT_EQ(::truncate(p.c_str(), 100 << 20), 0);
       }},
      {"nested a million deep",
       [&](const std::string& p) { writeFile(p, std::string(1000000, '[') + std::string(1000000, ']')); }},
      {"a folder", [&](const std::string& p) { fs::create_directory(p); }},
      {"a FIFO", [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a dangling link", [&](const std::string& p) { fs::create_symlink(dir.path() / "nowhere", p); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = base() + "-bad" + std::to_string(++n);
    c.make(path);
    store()->cookies.clear();
    bool done = false;
    testing::internal::CaptureStderr();
    m.restoreCookies(store(), path, false, [&] { done = true; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done) << "done runs at once";
    settle();
    EXPECT_TRUE(store()->cookies.empty());
    std::size_t lines = 0;
    for (std::size_t at = err.find("login-state file"); at != std::string::npos; at = err.find("login-state file", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << err;
  }

  // A missing file is the normal first start: nothing to say.
  testing::internal::CaptureStderr();
  bool done = false;
  m.restoreCookies(store(), base() + "-none", false, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Entries of the wrong shape are skipped one by one.
  writeFile(base(), R"([{"name":"a","value":"1","domain":".jd.com","path":"/"},{"name":2,"value":"1","domain":".jd.com","path":"/"},
      {"name":"c","value":"1","domain":".jd.com"},{"name":"","value":"1","domain":".jd.com","path":"/"},
      {"name":"e","value":"1","domain":".jd.com","path":"/","expires":"never","secure":1}])");
  m.restoreCookies(store(), base());
  settle();
  ASSERT_EQ(store()->cookies.size(), 2u);
  EXPECT_EQ(store()->cookies[0].name, "a");
  EXPECT_EQ(store()->cookies[1].name, "e");
  EXPECT_FALSE(store()->cookies[1].expires);
  EXPECT_FALSE(store()->cookies[1].secure);
}

TEST_F(LoginFilesTest, StartUpRestoreRemovesWhatAKilledSaveLeft) {
  auto& m = monitor();
  writeFile(base(), entriesText({ck("tb", ".taobao.com")}));
  for (const char* leftover : {".登录状态.tmp.a1B2c3", ".登录状态-qianchuan.tmp.XyZ123"}) dir.write(leftover, "[{");
  dir.write("other.tmp.abcdef", "kept: not ours");
  m.restoreCookies();
  settle();
  EXPECT_EQ(store()->cookies.size(), 1u);
  EXPECT_FALSE(dir.exists(".登录状态.tmp.a1B2c3"));
  EXPECT_FALSE(dir.exists(".登录状态-qianchuan.tmp.XyZ123"));
  EXPECT_TRUE(dir.exists("other.tmp.abcdef"));

  // Files the service names elsewhere lose theirs before the first save to them.
  const std::string acct = (dir.path() / "acct").string();
  dir.write("acct.tmp.Q1w2E3", "[{");
  store()->cookies = {ck("sessionid", ".jinritemai.com")};
  m.accounts.shopName = "A";
  m.accounts.accountPaths["A"] = acct;
  m.saveDyNow();
  settle();
  EXPECT_FALSE(dir.exists("acct.tmp.Q1w2E3"));
  EXPECT_EQ(namesIn(acct), std::vector<std::string>{"sessionid@.jinritemai.com"});
}

TEST_F(LoginFilesTest, QianchuanTabRestoresTheShopsFileElseTheGenericOne) {
  auto& m = monitor();
  writeFile(base() + "-qianchuan", entriesText({ck("generic", ".jinritemai.com")}));
  writeFile(base() + "-qianchuan-A", entriesText({ck("shopA", ".jinritemai.com")}));
  m.accounts.shopName = "B";
  m.web("qianchuan");
  settle();
  auto qc = store(std::string(catalog::qcStoreId));
  ASSERT_EQ(qc->cookies.size(), 1u);
  EXPECT_EQ(qc->cookies[0].name, "generic") << "no file for shop B";

  m.webState.webs.erase("qianchuan");
  qc->cookies.clear();
  m.accounts.shopName = "A";
  m.web("qianchuan");
  settle();
  ASSERT_EQ(qc->cookies.size(), 1u);
  EXPECT_EQ(qc->cookies[0].name, "shopA");
}

TEST_F(LoginFilesTest, OwnTabsLoadOnceTheirRestoreEndsOrAfterEightSeconds) {
  ownTab();
  writeFile(base() + "-" + ownStore, entriesText({ck("own", ".a.example")}));
  auto& m = monitor();
  struct Case {
    std::optional<double> replyAt;  // when the service answers the tab list; none: never
    double loadsAt;
  };
  for (const Case& c : {Case{2, 2}, Case{std::nullopt, 8}}) {
    SCOPED_TRACE(c.loadsAt);
    m.webState.webs.erase("x1");
    m.logins.restoring.clear();
    m.logins.pendingLoad.clear();
    store(ownStore)->cookies.clear();
    const double start = scheduler.now();
    m.openTab("x1");
    auto view = fake("x1");
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->loads.empty()) << "waits for the restore";
    double loadedAt = -1;
    for (int tenth = 1; tenth <= 120; ++tenth) {
      scheduler.advance(0.1);
      if (c.replyAt && scheduler.now() - start >= *c.replyAt - 1e-9 && http.unanswered())
        reply("/api/native/shoptabs", R"({"tabs":[{"key":"x1","cookie":7},{"key":1,"cookie":"/x"}]})");
      if (loadedAt < 0 && !view->loads.empty()) loadedAt = scheduler.now() - start;
    }
    EXPECT_NEAR(loadedAt, c.loadsAt, 0.15);
    EXPECT_EQ(view->loads, std::vector<std::string>{"https://a.example/home"}) << "loads once";
    EXPECT_EQ(store(ownStore)->cookies.size(), c.replyAt ? 1u : 0u);
    EXPECT_FALSE(m.accounts.shopCookie.count("x1")) << "entries of the wrong types are not recorded";
  }
}

TEST_F(LoginFilesTest, RestoreOwnReadsTheFileTheServiceNames) {
  ownTab();
  const std::string svc = (dir.path() / "svc-x1").string();
  writeFile(svc, entriesText({ck("fromService", ".a.example")}));
  auto& m = monitor();
  bool done = false;
  m.restoreOwn("x1", store(ownStore), ownStore, false, [&] { done = true; });
  EXPECT_TRUE(m.logins.restoring.count("x1"));
  ASSERT_TRUE(reply("/api/native/shoptabs", R"({"tabs":[{"key":"x1","cookie":")" + svc + R"("}, 5, null]})"));
  settle();
  EXPECT_TRUE(done);
  EXPECT_FALSE(m.logins.restoring.count("x1"));
  EXPECT_EQ(m.accounts.shopCookie["x1"], svc);
  ASSERT_EQ(store(ownStore)->cookies.size(), 1u);
  EXPECT_EQ(store(ownStore)->cookies[0].name, "fromService");
}

TEST_F(LoginFilesTest, ForcedRestoreActsOncePerHalfHourAndNeverOnDoudianOrOceanEngine) {
  const std::string svc = (dir.path() / "svc").string();
  writeFile(svc, entriesText({ck("sid", ".a.example", "saved")}));
  defaults->set(prefs::extraTabs,
                Json::array({{{"key", "x1"}, {"name", "名字"}, {"url", "https://a.example/home"}, {"own", true}, {"store", ownStore}},
                             {{"key", "x2"}, {"name", "dd"}, {"url", "https://fxg.JINRITEMAI.com/"}, {"own", true}, {"store", ownStore}},
                             {{"key", "x3"}, {"name", "oe"}, {"url", "https://ad.oceanengine.com/"}, {"own", true}, {"store", ownStore}},
                             {{"key", "x4"}, {"name", "shared"}, {"url", "https://a.example/"}, {"own", false}, {"store", ownStore}},
                             {{"key", "x5"}, {"name", "no file"}, {"url", "https://a.example/"}, {"own", true}, {"store", ownStore}},
                             {{"key", "pub-1"}, {"name", "pub"}, {"url", "https://a.example/"}, {"own", true}, {"store", ownStore}}}));
  auto& m = monitor();
  m.tabs.tabLabels["x1"]["names"] = "服务给的名字";
  for (const char* k : {"x1", "x2", "x3", "x4", "x5", "pub-1"}) {
    m.accounts.shopCookie[k] = svc;
    m.web(k);
  }
  m.accounts.shopCookie["x5"] = (dir.path() / "absent").string();
  settle();
  for (const char* k : {"x2", "x3", "x4", "x5", "pub-1", "x9"}) EXPECT_FALSE(m.forceRestoreIfLogin(k)) << k;

  store(ownStore)->cookies = {ck("sid", ".a.example", "present")};
  m.logins.forcedAt["x1"] = scheduler.now() - 1800;  // e.g. its data was just wiped
  EXPECT_FALSE(m.forceRestoreIfLogin("x1")) << "exactly 1800 s is not more than 1800 s";
  scheduler.advance(1);
  ASSERT_TRUE(m.forceRestoreIfLogin("x1"));
  settle();
  EXPECT_EQ(store(ownStore)->cookies[0].value, "saved") << "forced: the present cookie is replaced";
  EXPECT_EQ(fake("x1")->loads.back(), "https://a.example/home");
  EXPECT_EQ(logLines().back(), "登录保护：「服务给的名字」界面停在登录页，已用存下的登录重新装回并打开");
  scheduler.advance(1800);
  EXPECT_FALSE(m.forceRestoreIfLogin("x1"));
  scheduler.advance(1);
  EXPECT_TRUE(m.forceRestoreIfLogin("x1"));
}

}  // namespace
}  // namespace orv::test
