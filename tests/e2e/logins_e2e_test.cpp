// Logins over https through the stand-in's demo back offices: the sessions the sites set are
// written to the login-state files, come back from them after the engine's own storage is gone,
// and a tab with its own login that the site drops gets its saved login back.
#include <gtest/gtest.h>
#include <glib.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "harness.h"

namespace orv::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kDyHome = "https://fxg.jinritemai.com/ffa/mshop/homepage/index";
constexpr const char* kDyLogin = "https://fxg.jinritemai.com/login/common";
constexpr const char* kTbHome = "https://myseller.taobao.com/home.htm";
constexpr const char* kTbLogin = "https://login.taobao.com/member/login.jhtml";
constexpr const char* kTabKey = "x1700000000000";
constexpr const char* kTabName = "淘宝二店";
constexpr const char* kTabStore = "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A5002";

// The user tab with its own login, as an earlier run left it in the preferences.
void writeOwnLoginTab(const Harness& h) {
  const auto folder = fs::path(h.root()) / "config" / "orvane-shell";
  fs::create_directories(folder);
  const Json prefs{{"orvExtraTabs", Json::array({{{"key", kTabKey},
                                                  {"name", kTabName},
                                                  {"url", kTbHome},
                                                  {"own", true},
                                                  {"store", kTabStore}}})}};
  std::ofstream(folder / "defaults.json") << prefs.dump();
}

// The stand-in's login control: posts `change` when given; answers its state.
Json loginControl(const Harness& h, const std::optional<Json>& change = std::nullopt) {
  return standInControl(h, "logins", change);
}

// The one session the stand-in has issued for a platform; empty unless there is exactly one.
std::string onlySession(const Harness& h, const std::string& platform) {
  const Json state = loginControl(h);
  const Json* sessions = nullptr;
  if (auto* platforms = findObject(state, "platforms"))
    if (auto* p = findObject(*platforms, platform)) sessions = findArray(*p, "sessions");
  if (!sessions || sessions->size() != 1 || !(*sessions)[0].is_string()) return "";
  return (*sessions)[0].get<std::string>();
}

std::optional<std::string> cookieSent(const Received& r, const std::string& name) {
  const std::string header = r.header("Cookie").value_or("");
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    pair.erase(0, pair.find_first_not_of(' '));
    if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return std::nullopt;
}

Match getWithSession(const std::string& address, const std::string& cookie, const std::string& token) {
  return [=](const Received& r) {
    return r.method == "GET" && r.path == address && cookieSent(r, cookie) == token;
  };
}

// The login page itself, whatever it is asked to send the browser on to.
Match loginPage(const std::string& address) {
  return [address](const Received& r) {
    return r.method == "GET" && (r.path == address || r.path.starts_with(address + "?"));
  };
}

Match siteLogin(const std::string& state) {
  return [state](const Received& r) {
    if (r.method != "POST" || r.path != "/api/native/sitelogin") return false;
    auto body = parseObject(r.body);
    return body && text(*body, "key") == kTabKey && text(*body, "state") == state;
  };
}

// Log messages sent to the service, decoded.
std::string logged(const Received& r) {
  if (!r.path.starts_with("/api/native/log?msg=")) return "";
  gchar* decoded = g_uri_unescape_string(r.path.c_str() + std::string_view("/api/native/log?msg=").size(), nullptr);
  std::string out = decoded ? decoded : "";
  g_free(decoded);
  return out;
}

Match logLine(const std::string& prefix) {
  return [prefix](const Received& r) { return logged(r).starts_with(prefix); };
}

// The requests from index `from` on that match, waiting up to `timeout` for `count` of them.
std::vector<Received> after(const Harness& h, std::size_t from, const Match& match, std::size_t count = 1,
                            seconds timeout = seconds(0)) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::vector<Received> found;
    const auto all = h.received();
    for (std::size_t i = from; i < all.size(); ++i)
      if (match(all[i])) found.push_back(all[i]);
    if (found.size() >= count || Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

std::optional<std::size_t> indexOf(const Harness& h, std::size_t from, const Match& match) {
  const auto all = h.received();
  for (std::size_t i = from; i < all.size(); ++i)
    if (match(all[i])) return i;
  return std::nullopt;
}

struct SavedFile {
  Json entries = Json::array();
  mode_t mode = 0;
};

std::optional<SavedFile> readSaved(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  std::ifstream in(path);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto json = parseJson(data);
  if (!json || !json->is_array()) return std::nullopt;
  return SavedFile{*json, static_cast<mode_t>(st.st_mode & 07777)};
}

const Json* entry(const SavedFile& file, const std::string& name) {
  for (const Json& e : file.entries)
    if (e.is_object() && text(e, "name") == name) return &e;
  return nullptr;
}

// Waits until the file at `path` holds cookie `name` with `value`.
std::optional<SavedFile> waitForSaved(const std::string& path, const std::string& name, const std::string& value,
                                      seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto file = readSaved(path);
    if (file)
      if (const Json* e = entry(*file, name); e && text(*e, "value") == value) return file;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

// A session cookie as the engine keeps one set over https by the platform.
void expectSessionCookie(const SavedFile& file, const std::string& name, const std::string& domain,
                         const std::string& what) {
  const Json* e = entry(file, name);
  ASSERT_TRUE(e) << what << " has no " << name;
  EXPECT_EQ(text(*e, "domain"), domain) << what;
  EXPECT_EQ(text(*e, "path"), "/") << what;
  EXPECT_EQ(boolean(*e, "secure"), true) << what;
  EXPECT_EQ(boolean(*e, "httpOnly"), true) << what;
  EXPECT_TRUE(number(*e, "expires")) << what << ": the site gave it an expiry";
}

// Files below `folder` whose bytes hold `needle`.
std::vector<std::string> filesHolding(const fs::path& folder, const std::string& needle) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.find(needle) != std::string::npos) out.push_back(it->path().string());
  }
  return out;
}

std::string requestList(const Harness& h) {
  std::string out;
  for (const auto& r : h.received()) out += r.method + " " + r.path.substr(0, 160) + "\n";
  return out;
}

TEST(LoginsE2E, SessionsSavedToTheirFilesOutliveTheEnginesOwnStorage) {
  Harness h;
  ServiceOptions o;
  o.scenario["replies"]["/"] = servicePage({{{"action", "doudianLogin"}, {"url", kDyHome}},
                                            {{"action", "openTab"}, {"key", kTabKey}}});
  // The login pages log in as soon as they are shown: the sessions still come from their
  // own Set-Cookie over https.
  o.scenario["logins"] = {{"dy", {{"auto_login", true}}}, {"tb", {{"auto_login", true}}}};
  const std::string base = h.startService(o);
  writeOwnLoginTab(h);
  const std::string dyFile = h.dataDir() + "/.登录状态";
  const std::string ownFile = dyFile + "-" + kTabStore;

  pid_t shell = h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});
  ASSERT_TRUE(h.waitFor(loginPage(kDyLogin), seconds(40))) << "the Doudian tab never reached its login page\n"
                                                           << requestList(h) << h.shellLog();
  ASSERT_TRUE(h.waitFor(loginPage(kTbLogin), seconds(20))) << "the user tab never reached its login page\n"
                                                           << requestList(h);
  std::string dyToken, tbToken;
  for (int i = 0; i < 50 && (dyToken.empty() || tbToken.empty()); ++i) {
    dyToken = onlySession(h, "dy");
    tbToken = onlySession(h, "tb");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_FALSE(dyToken.empty()) << "no Doudian login\n" << h.serviceLog();
  ASSERT_FALSE(tbToken.empty()) << "no login in the user tab\n" << h.serviceLog();
  ASSERT_TRUE(h.waitFor(getWithSession(kDyHome, "sessionid", dyToken), seconds(20)))
      << "the Doudian tab did not come back to the back office with its session\n" << requestList(h);
  ASSERT_TRUE(h.waitFor(getWithSession(kTbHome, "cookie2", tbToken), seconds(20)))
      << "the user tab did not come back to the back office with its session\n" << requestList(h);

  // Both sessions are written down within a minute, readable by the owner only.
  auto dySaved = waitForSaved(dyFile, "sessionid", dyToken, seconds(60));
  ASSERT_TRUE(dySaved) << "the Doudian session was not saved to " << dyFile << "\n" << h.shellLog();
  auto ownSaved = waitForSaved(ownFile, "cookie2", tbToken, seconds(30));
  ASSERT_TRUE(ownSaved) << "the user tab's session was not saved to " << ownFile;
  for (const auto* saved : {&*dySaved, &*ownSaved}) EXPECT_EQ(saved->mode, 0600);
  for (const char* name : {"sessionid", "sessionid_ss", "sid_tt", "sid_guard", "uid_tt"})
    expectSessionCookie(*dySaved, name, ".jinritemai.com", ".登录状态");
  for (const char* name : {"cookie2", "_tb_token_", "sgcookie"})
    expectSessionCookie(*ownSaved, name, ".taobao.com", "the user tab's file");
  // Each store keeps to its own file.
  EXPECT_FALSE(entry(*dySaved, "cookie2")) << "the user tab's login leaked into the shared store";
  EXPECT_FALSE(entry(*ownSaved, "sessionid")) << "the Doudian login leaked into the user tab's store";

  // Quit: the last save is reported with the Doudian login in it.
  std::size_t mark = h.received().size();
  const int status = h.stop(shell, seconds(10));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(after(h, mark, logLine("窗口程序退出前存了一次登录（含抖店）")).size(), 1u)
      << "no report of the save before quitting\n" << requestList(h);

  // The engine's own storage goes; the login-state files stay.
  const fs::path engineData = fs::path(h.root()) / "data-home" / "orvane-shell" / "stores";
  const fs::path engineCache = fs::path(h.root()) / "cache" / "orvane-shell";
  ASSERT_TRUE(fs::exists(engineData)) << "the engine kept its stores somewhere else";
  fs::remove_all(engineData);
  fs::remove_all(engineCache);
  for (const auto& token : {dyToken, tbToken}) {
    EXPECT_EQ(filesHolding(fs::path(h.root()) / "data-home", token), std::vector<std::string>{});
    EXPECT_EQ(filesHolding(fs::path(h.root()) / "cache", token), std::vector<std::string>{});
  }
  // No new login can happen behind the test's back: only the saved sessions get in.
  loginControl(h, Json{{"dy", {{"auto_login", false}}}, {"tb", {{"auto_login", false}}}});

  mark = h.received().size();
  shell = h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});
  EXPECT_EQ(after(h, mark, getWithSession(kDyHome, "sessionid", dyToken), 1, seconds(40)).size(), 1u)
      << "the Doudian tab did not open the back office with the saved session\n" << requestList(h) << h.shellLog();
  EXPECT_EQ(after(h, mark, getWithSession(kTbHome, "cookie2", tbToken), 1, seconds(20)).size(), 1u)
      << "the user tab did not open the back office with its saved session\n" << requestList(h);
  // Logged in, and seen so: the Doudian back office is reported, the user tab's page judged.
  EXPECT_FALSE(after(h, mark, [](const Received& r) {
                 return r.method == "POST" && r.path == "/api/native/monitor/login";
               }, 1, seconds(10)).empty());
  EXPECT_FALSE(after(h, mark, siteLogin("ok"), 1, seconds(15)).empty()) << requestList(h);
  const auto restored = after(h, mark, logLine("抖店登录凭证装回（.登录状态）：装了 sessionid"));
  EXPECT_EQ(restored.size(), 1u) << "the Doudian cookies were not put back from the file";
  EXPECT_TRUE(after(h, mark, loginPage(kDyLogin)).empty()) << "the Doudian tab was sent to log in";
  EXPECT_TRUE(after(h, mark, loginPage(kTbLogin)).empty()) << "the user tab was sent to log in";
  EXPECT_EQ(onlySession(h, "dy"), dyToken) << "a new Doudian session was issued";
  EXPECT_EQ(onlySession(h, "tb"), tbToken) << "a new session was issued in the user tab";
}

TEST(LoginsE2E, OwnLoginTabDroppedByTheSiteGetsItsSavedLoginBackOnceThenReportsTheDrop) {
  Harness h;
  // The service names the file the tab's login is kept in.
  const std::string accountFile = h.dataDir() + "/tb-account.json";
  ServiceOptions o;
  o.scenario["replies"]["/"] = servicePage({{{"action", "openTab"}, {"key", kTabKey}}});
  o.scenario["replies"]["api/native/shoptabs"]["json"] = {
      {"tabs", Json::array({{{"key", kTabKey},
                             {"name", kTabName},
                             {"url", kTbHome},
                             {"store", kTabStore},
                             {"cookie", accountFile}}})}};
  o.scenario["logins"] = {{"tb", {{"auto_login", true}}}};
  const std::string base = h.startService(o);
  writeOwnLoginTab(h);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  ASSERT_TRUE(h.waitFor(siteLogin("ok"), seconds(60))) << "the user tab was never seen logged in\n"
                                                       << requestList(h) << h.shellLog();
  const std::string token = onlySession(h, "tb");
  ASSERT_FALSE(token.empty()) << h.serviceLog();
  auto saved = waitForSaved(accountFile, "cookie2", token, seconds(20));
  ASSERT_TRUE(saved) << "the login was not saved where the service said\n" << h.shellLog();
  EXPECT_EQ(saved->mode, 0600);
  EXPECT_FALSE(fs::exists(h.dataDir() + "/.登录状态-" + kTabStore)) << "saved beside the service's file";

  // The site drops the session (its cookies are cleared) but would still take it back.
  std::size_t mark = h.received().size();
  loginControl(h, Json{{"tb", {{"drop", true}, {"auto_login", false}}}});
  ASSERT_TRUE(!after(h, mark, loginPage(kTbLogin), 1, seconds(20)).empty())
      << "the dropped session did not send the tab to the login page\n" << requestList(h);
  const auto restoredLog = after(h, mark, logLine("登录保护：「" + std::string(kTabName) +
                                                  "」界面停在登录页，已用存下的登录重新装回并打开"),
                                 1, seconds(20));
  EXPECT_EQ(restoredLog.size(), 1u) << requestList(h) << h.shellLog();
  const auto atLogin = indexOf(h, mark, loginPage(kTbLogin));
  ASSERT_TRUE(atLogin);
  EXPECT_FALSE(after(h, *atLogin, getWithSession(kTbHome, "cookie2", token), 1, seconds(20)).empty())
      << "the tab did not go back to the back office with the saved session\n" << requestList(h);
  EXPECT_FALSE(after(h, *atLogin, siteLogin("ok"), 1, seconds(15)).empty()) << "not seen logged in again";
  EXPECT_TRUE(after(h, mark, siteLogin("need")).empty()) << "a drop that was mended was reported as a logout";

  // The site now forgets the session: the saved login cannot help, and within the half hour it
  // is not tried again; the logout is reported.
  mark = h.received().size();
  loginControl(h, Json{{"tb", {{"revoke", true}}}});
  auto need = after(h, mark, siteLogin("need"), 1, seconds(30));
  ASSERT_EQ(need.size(), 1u) << "the logout was not reported\n" << requestList(h) << h.shellLog();
  auto report = parseObject(need[0].body).value_or(Json::object());
  EXPECT_TRUE(text(report, "url").value_or("").starts_with(kTbLogin)) << need[0].body;
  EXPECT_EQ(text(report, "text"), "");
  EXPECT_EQ(report.value("hdr", Json()), Json::array());
  EXPECT_TRUE(after(h, mark, logLine("登录保护：")).empty()) << "the saved login was put back again";
}

TEST(LoginsE2E, DoudianSessionIsSavedWhenItAppearsAndItsDropIsReported) {
  Harness h;
  ServiceOptions o;
  o.scenario["replies"]["/"] = servicePage({{{"action", "doudianLogin"}, {"url", kDyHome}}});
  o.scenario["logins"] = {{"dy", {{"auto_login", true}}}};
  const std::string base = h.startService(o);
  const std::string dyFile = h.dataDir() + "/.登录状态";
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  ASSERT_TRUE(h.waitFor(loginPage(kDyLogin), seconds(40))) << requestList(h) << h.shellLog();
  std::string token;
  for (int i = 0; i < 50 && token.empty(); ++i, std::this_thread::sleep_for(std::chrono::milliseconds(200)))
    token = onlySession(h, "dy");
  ASSERT_FALSE(token.empty()) << h.serviceLog();
  // The cookie watch sees the new session and, once the tab has settled in the back office,
  // saves it at once.
  ASSERT_TRUE(h.waitFor(logLine("抖店登录凭证：换了新的、抖店后台仍登录着（fxg.jinritemai.com/ffa/mshop/homepage/index）"),
                        seconds(60)))
      << requestList(h) << h.shellLog();
  auto saved = waitForSaved(dyFile, "sessionid", token, seconds(10));
  ASSERT_TRUE(saved) << "the fresh session was not saved";
  EXPECT_EQ(saved->mode, 0600);

  // The site drops the session: its cookies are cleared and the tab is sent to log in.
  const std::size_t mark = h.received().size();
  loginControl(h, Json{{"dy", {{"drop", true}, {"auto_login", false}}}});
  EXPECT_FALSE(after(h, mark, logLine("抖店登录凭证（系统通知发现）：sessionid 被删除（掉线），sid_tt 被删除（掉线）。"),
                     1, seconds(20))
                   .empty())
      << requestList(h);
  const auto drop = after(h, mark, [](const Received& r) { return r.method == "POST" && r.path == "/api/native/dydrop"; },
                          1, seconds(40));
  ASSERT_EQ(drop.size(), 1u) << requestList(h) << h.shellLog();
  EXPECT_EQ(text(parseObject(drop[0].body).value_or(Json::object()), "at").value_or("").size(),
            std::string("2024-01-01 00:00:00").size())
      << drop[0].body;
  // The login guard's next pass learns of it from the service and writes the diagnosis.
  EXPECT_FALSE(after(h, mark, logLine("登录诊断：抖店掉线时页面 fxg.jinritemai.com/login/common，"), 1, seconds(90))
                   .empty())
      << requestList(h);
  // What was saved while logged in is still there to come back.
  auto kept = readSaved(dyFile);
  ASSERT_TRUE(kept);
  const Json* sessionid = entry(*kept, "sessionid");
  EXPECT_TRUE(sessionid && text(*sessionid, "value") == token) << "the saved login was lost with the drop";
}

}  // namespace
}  // namespace orv::e2e
