// The service sync in the real program: the service's shop and ads tabs appear in the shop
// backend window with their labels and go when the service drops them, its forgotten
// passwords leave the desktop's keyring, and a tab it resets loses its website data.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <thread>

#include "harness.h"
#include "util/text.h"

namespace orv::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kShopPage = "https://mms.pinduoduo.com/demo/events.html";
constexpr const char* kShopStore = "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A1001";
constexpr const char* kKeyringUnlock = "e2e-keyring-unlock";
constexpr const char* kVaultService = "orv-platform-login";

// The service page opens the first shop's tab as soon as it has made it, and keeps asking for a
// shop it has just made, each of which makes the shell fetch the tab list at once.
Json servicePageAskingForShops() {
  const char* page = R"html(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var orv = window.webkit.messageHandlers.orv;
window.addEventListener('load', function () {
  orv.postMessage({action: 'openTab', key: 'shop-1'});
  setInterval(function () { orv.postMessage({action: 'openTab', key: 'shop-just-made'}); }, 4000);
});
</script></body></html>)html";
  return {{"body", page}, {"content_type", "text/html; charset=utf-8"}};
}

Json tab(const std::string& key, const std::string& name, const std::string& url, const std::string& store) {
  return {{"key", key}, {"name", name}, {"url", url}, {"store", store}};
}

Json twoShopsAndAnAdsAccount() {
  return {{"need_tabs", {"fxg", "shop-1", "shop-2", "ads-3"}},
          {"labels",
           {{"shop-1", {{"plat", "pdd"}, {"kind", "shop"}, {"names", "拼多多一店"}, {"color", "#2563EB"}}},
            {"shop-2", {{"plat", "pdd"}, {"kind", "shop"}, {"names", "拼多多二店"}}},
            {"ads-3", {{"plat", "pdd"}, {"kind", "ads"}, {"label", "推广 3"}}}}},
          {"tabs",
           {tab("shop-1", "一店", kShopPage, kShopStore),
            tab("shop-2", "二店", "https://mms.pinduoduo.com/demo/backoffice.html",
                "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A1002"),
            tab("ads-3", "推广", "https://yingxiao.pinduoduo.com/demo/backoffice.html",
                "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A2003")}}};
}

std::vector<Received> since(const Harness& h, std::size_t from, const Match& match, seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::vector<Received> found;
    const auto all = h.received();
    for (std::size_t i = from; i < all.size(); ++i)
      if (match(all[i])) found.push_back(all[i]);
    if (!found.empty() || Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

std::string requestList(const Harness& h) {
  std::string out;
  for (const auto& r : h.received()) out += r.method + " " + r.path + "\n";
  return out;
}

// The window's report of its user and service tabs, as key to name.
Match tabsReported(std::map<std::string, std::string> expected) {
  return [expected](const Received& r) {
    if (r.method != "POST" || r.path != "/api/native/tabs") return false;
    auto body = parseJson(r.body);
    std::map<std::string, std::string> seen;
    for (const Json& t : body ? objects(*body, "tabs") : std::vector<Json>{})
      seen[text(t, "key").value_or("?")] = text(t, "name").value_or("?");
    return seen == expected;
  };
}

Match get(const std::string& prefix) {
  return [prefix](const Received& r) { return r.method == "GET" && r.path.starts_with(prefix); };
}

// What the shell keeps in its preferences file.
Json preferences(const Harness& h) {
  const fs::path file = fs::path(h.root()) / "config" / "orvane-shell" / "defaults.json";
  return parseObject(readUtf8File(file.string()).value_or("")).value_or(Json::object());
}

bool hasCookie(const Received& r, const std::string& name) {
  return r.header("Cookie").value_or("").find(name + "=") != std::string::npos;
}

TEST(ShopSyncE2E, TheServicesShopsAndAdsAccountAppearWithTheirLabelsAndGoWhenDropped) {
  Harness h;
  ServiceOptions o;
  o.scenario["replies"]["/"] = servicePageAskingForShops();
  o.scenario["shoptabs"] = twoShopsAndAnAdsAccount();
  const std::string base = h.startService(o);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  ASSERT_TRUE(h.waitFor(get(kShopPage), seconds(60)))
      << "the first shop's tab did not open on its page\n" << requestList(h) << h.shellLog();
  EXPECT_TRUE(h.waitFor(tabsReported({{"shop-1", "一店"}, {"shop-2", "二店"}, {"ads-3", "推广"}}), seconds(20)))
      << "the window does not hold the service's three tabs\n" << requestList(h);
  const Json prefs = preferences(h);
  const Json labels = prefs.value("orvTabLabels", Json::object());
  EXPECT_EQ(labels, twoShopsAndAnAdsAccount()["labels"]) << prefs.dump();
  const auto extras = objects(prefs, "orvExtraTabs");
  ASSERT_EQ(extras.size(), 3u) << prefs.dump();
  for (const Json& x : extras) EXPECT_EQ(boolean(x, "own"), true) << "service tabs log in on their own: " << x.dump();
  EXPECT_EQ(text(extras[0], "store"), kShopStore);

  // The service drops the second shop and renames its ads account.
  const std::size_t mark = h.received().size();
  Json change = {{"tabs",
                  {tab("shop-1", "一店", kShopPage, kShopStore),
                   tab("ads-3", "推广改名", "https://yingxiao.pinduoduo.com/demo/backoffice.html",
                       "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A2003")}}};
  ASSERT_FALSE(standInControl(h, "shoptabs", change).empty());
  EXPECT_FALSE(since(h, mark, tabsReported({{"shop-1", "一店"}, {"ads-3", "推广改名"}}), seconds(30)).empty())
      << "the dropped shop is still there\n" << requestList(h) << h.shellLog();
  EXPECT_EQ(objects(preferences(h), "orvExtraTabs").size(), 2u);
}

TEST(ShopSyncE2E, ForgottenPasswordsLeaveTheKeyringAndAResetTabLosesItsWebsiteData) {
  Harness h;
  h.startKeyring(kKeyringUnlock);
  // A password the vault kept in an earlier run, for an account the merchant has deleted.
  const auto stored = h.run({"/usr/bin/secret-tool", "store", "--label=shop sync e2e", "service", kVaultService,
                             "account", "shop-2"},
                            "a-kept-item");
  ASSERT_TRUE(WIFEXITED(stored.status) && WEXITSTATUS(stored.status) == 0) << "secret-tool store failed";

  ServiceOptions o;
  o.scenario["replies"]["/"] = servicePageAskingForShops();
  Json reply = twoShopsAndAnAdsAccount();
  reply["pw_forget"] = {"shop-2", "../not-a-key"};
  o.scenario["shoptabs"] = reply;
  const std::string base = h.startService(o);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  auto forgotten = h.waitFor(
      [](const Received& r) { return r.method == "POST" && r.path == "/api/native/pwforgot"; }, seconds(60));
  ASSERT_TRUE(forgotten) << "no forgotten-password report\n" << requestList(h) << h.shellLog();
  EXPECT_EQ(parseJson(forgotten->body), (Json{{"keys", {"shop-2"}}}));
  const auto lookup = h.run({"/usr/bin/secret-tool", "lookup", "service", kVaultService, "account", "shop-2"});
  EXPECT_TRUE(lookup.out.empty()) << "the item is still in the keyring";
  EXPECT_EQ(standInControl(h, "shoptabs")["reply"]["pw_forget"], Json::array({"../not-a-key"}));

  // The first shop's page keeps a cookie in the tab's own store.
  ASSERT_TRUE(h.waitFor([](const Received& r) { return get("https://mms.pinduoduo.com/demo/report")(r) &&
                                                       hasCookie(r, "demo_tab"); },
                        seconds(60)))
      << "the shop page did not keep its cookie\n" << requestList(h);

  const std::size_t mark = h.received().size();
  ASSERT_FALSE(standInControl(h, "shoptabs", Json{{"reset", {"shop-1"}}}).empty());
  auto done = since(h, mark, [](const Received& r) { return r.method == "POST" && r.path == "/api/native/resetdone"; },
                    seconds(30));
  ASSERT_FALSE(done.empty()) << "no reset report\n" << requestList(h) << h.shellLog();
  EXPECT_EQ(parseJson(done[0].body), (Json{{"key", "shop-1"}}));
  // The tab loads its page again, without anything of its old website data.
  auto reloaded = since(h, mark, get(kShopPage), seconds(20));
  ASSERT_FALSE(reloaded.empty()) << "the reset tab did not load its page again";
  EXPECT_FALSE(hasCookie(reloaded[0], "demo_tab")) << "the wiped store still sent the page's cookie";
  EXPECT_EQ(standInControl(h, "shoptabs")["reply"]["reset"], Json::array()) << "the reset was reported once done";
}

}  // namespace
}  // namespace orv::e2e
