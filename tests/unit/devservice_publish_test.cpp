// The stand-in's publishing side without a server: what its control bodies may say, how it adds
// accounts and takes login reports, and the step conversation of a queued publish.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "../../devservice/publishing.h"
#include "../../devservice/scenario.h"
#include "publish/content_hosts.h"

namespace orvdev {
namespace {

TEST(DevservicePublish, EveryContentHostIsServedWithADemoAndKnownByItsCode) {
  for (std::string_view host : orv::contentHosts) {
    const PlatformHost* p = findPlatformHost(host);
    ASSERT_TRUE(p) << host;
    EXPECT_FALSE(p->pub.empty()) << host;
    EXPECT_EQ(contentHostFor(p->pub), host);
  }
  EXPECT_EQ(findPlatformHost("channels.weixin.qq.com")->site, "wx") << "the shop demo on that host stays";
  EXPECT_TRUE(contentHostFor("kuaishou").empty());
}

TEST(DevservicePublish, RefusesFaultyControlBodiesNamingTheProblem) {
  const std::vector<std::pair<json, std::string>> pubtabs = {
      {json::array(), "expected an object"},
      {{{"acounts", json::array()}}, "unknown key \"acounts\""},
      {{{"account_error", 5}}, "account_error: expected a text"},
      {{{"account_error", std::string(maxAccountError + 1, 'x')}}, "account_error"},
  };
  for (const auto& [body, fragment] : pubtabs)
    EXPECT_NE(pubTabsControlError(body).find(fragment), std::string::npos) << body.dump();
  // Reply values go to the shell as given, so a test can send it a malformed reply.
  EXPECT_EQ(pubTabsControlError({{"accounts", "not a list"}, {"can_login", 1}, {"account_error", nullptr}}), "");

  const std::vector<std::pair<json, std::string>> publish = {
      {"tab", "expected an object"},
      {json::object(), "tab: expected the account key"},
      {{{"tab", ""}}, "tab: expected an account key"},
      {{{"tab", 7}}, "tab: expected an account key"},
      {{{"tab", "pub-1\n"}}, "without control characters"},
      {{{"tab", "pub-1"}, {"title", std::string(maxPublishText + 1, 'x')}}, "title: expected a text"},
      {{{"tab", "pub-1"}, {"body", json::array()}}, "body: expected a text"},
      {{{"tab", "pub-1"}, {"faulty", "slow"}}, "faulty: expected"},
      {{{"tab", "pub-1"}, {"when", 1}}, "unknown key \"when\""},
      {{{"faulty", "throw"}}, "tab: expected the account key"},
  };
  for (const auto& [body, fragment] : publish)
    EXPECT_NE(publishControlError(body).find(fragment), std::string::npos) << body.dump();
  EXPECT_EQ(publishControlError({{"faulty", "unknown"}}), "") << "a step for an unknown account needs no key";

  EXPECT_NE(parseScenarioText(R"({"pubtabs": {"nope": 1}})").error.find("pubtabs: unknown key"), std::string::npos);
  EXPECT_TRUE(parseScenarioText(R"({"pubtabs": {"can_login": true}})").scenario);
}

json canLogin() {
  return {{"can_login", true},
          {"platforms", {{{"name", "抖音"}, {"code", "douyin"}}, {{"code", "weibo"}}, {{"name", "快手"}, {"code", "ks"}}}}};
}

TEST(DevservicePublish, AddsAnAccountOnAnOfferedPlatformWithAFreshStore) {
  PubTabs tabs;
  tabs.apply(canLogin());
  tabs.apply({{"accounts", {{{"key", "pub-1"}, {"platform", "douyin"}}}}});
  EXPECT_EQ(tabs.addAccount(R"({"platform": "douyin", "remark": "工厂号"})"), json({{"tab", "pub-2"}}))
      << "a key already listed is skipped";
  EXPECT_EQ(tabs.addAccount(R"({"platform": "weibo", "remark": ""})"), json({{"tab", "pub-3"}}));

  const json accounts = tabs.take()["accounts"];
  ASSERT_EQ(accounts.size(), 3u);
  const json& a = accounts[1];
  EXPECT_EQ(a["platform"], "douyin");
  EXPECT_EQ(a["platform_name"], "抖音");
  EXPECT_EQ(a["name"], "工厂号");
  EXPECT_EQ(a["state"], "need");
  EXPECT_EQ(a["url"], "https://creator.douyin.com/demo/pub/home.html");
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a["store"].get<std::string>(), uuid)) << a["store"];
  EXPECT_NE(a["store"], accounts[2]["store"]);
  EXPECT_EQ(accounts[2]["name"], "pub-3") << "an empty remark names the account by its key";
  EXPECT_EQ(accounts[2]["platform_name"], "weibo") << "a platform without a name goes by its code";
  EXPECT_EQ(accounts[2]["url"], "https://me.weibo.com/demo/pub/home.html");
  EXPECT_EQ(tabs.hostOf("pub-3"), "me.weibo.com");
  EXPECT_EQ(tabs.hostOf("pub-1"), "creator.douyin.com") << "by its platform when it has no url";
}

TEST(DevservicePublish, RefusesAnAccountWithAReasonAndAddsNothing) {
  struct Case {
    json control;
    std::string body, error;
  };
  const std::vector<Case> cases = {
      {json::object(), R"({"platform": "douyin", "remark": "a"})", "这台电脑现在不能接入内容账号"},
      {{{"why", "试用版不能接入"}}, R"({"platform": "douyin", "remark": "a"})", "试用版不能接入"},
      {{{"can_login", "yes"}}, R"({"platform": "douyin", "remark": "a"})", "这台电脑现在不能接入内容账号"},
      {canLogin(), R"({"platform": "toutiao", "remark": "a"})", "这个平台现在不能接入"},
      {canLogin(), R"({"platform": "ks", "remark": "a"})", "这个平台还没有演示后台"},
      {canLogin(), R"({"platform": 1, "remark": "a"})", "接入请求不对"},
      {canLogin(), R"({"remark": "a"})", "接入请求不对"},
      {canLogin(), R"({"platform": "douyin", "remark": ["a"]})", "接入请求不对"},
      {canLogin(), R"(["douyin"])", "接入请求不对"},
      {canLogin(), "{\"platform\": \"douyin\"", "接入请求不对"},
      {canLogin(), R"({"platform": "douyin", "remark": ")" + std::string(maxRemark + 1, 'x') + "\"}", "备注名太长"},
      {{{"can_login", true}, {"platforms", "douyin"}}, R"({"platform": "douyin"})", "这个平台现在不能接入"},
  };
  for (const auto& c : cases) {
    PubTabs tabs;
    tabs.apply(c.control);
    const json answer = tabs.addAccount(c.body);
    EXPECT_EQ(answer.size(), 1u) << c.body;
    EXPECT_EQ(answer.value("error", "").rfind(c.error, 0), 0u) << c.body << " gave: " << answer;
    EXPECT_EQ(tabs.take()["accounts"], json::array()) << c.body;
  }
  PubTabs tabs;
  tabs.apply(canLogin());
  tabs.apply({{"account_error", "账号数已满"}});
  EXPECT_EQ(tabs.addAccount(R"({"platform": "douyin", "remark": "a"})"), json({{"error", "账号数已满"}}));
  tabs.apply({{"account_error", nullptr}});
  EXPECT_EQ(tabs.addAccount(R"({"platform": "douyin", "remark": "a"})"), json({{"tab", "pub-1"}}));
}

TEST(DevservicePublish, ForgetsOnceAndTakesLoginReportsOfPublishingAccountsOnly) {
  PubTabs tabs;
  tabs.apply({{"pw_forget", {"pub-1"}}, {"accounts", {{{"key", "pub-1"}, {"state", "need"}}, "junk"}}});
  tabs.loginReported("pub-1", "ok");
  tabs.loginReported("fxg", "need");
  json r = tabs.take();
  EXPECT_EQ(r["pw_forget"], json({"pub-1"}));
  EXPECT_EQ(r["accounts"][0]["state"], "ok");
  EXPECT_EQ(r["accounts"][1], "junk");
  EXPECT_EQ(tabs.take()["pw_forget"], json::array()) << "a command is answered once";
  tabs.apply({{"accounts", 5}});
  tabs.loginReported("pub-1", "ok");
  EXPECT_EQ(tabs.take()["accounts"], 5) << "a malformed list stays as the test set it";
}

std::string report(const std::string& tab, const std::string& result) {
  return json({{"tab", tab}, {"url", "https://creator.douyin.com/x"}, {"result", result}}).dump();
}

const PublishRun::HostOf douyinHost = [](const std::string&) { return std::string("creator.douyin.com"); };

TEST(DevservicePublish, RunsAQueuedPublishInThreeStepsEachCarryingTheResultBefore) {
  PublishRun run;
  const std::string idle = R"({"idle": true})";
  EXPECT_EQ(run.step(idle, douyinHost), json({{"done", true}})) << "nothing queued";
  ASSERT_EQ(run.queue({{"tab", "pub-1"}, {"title", "新品\"</script>"}, {"body", "第一行\n第二行"}}), "");

  const json one = run.step(idle, douyinHost);
  EXPECT_EQ(one["tab"], "pub-1");
  EXPECT_EQ(one["open"], "https://creator.douyin.com/demo/pub/editor.html");
  EXPECT_EQ(one["delay"], 1);
  // The texts stand in the script only as JSON literals, escaped down to ASCII.
  const std::string fill = one["js"];
  EXPECT_NE(fill.find(R"("\u65b0\u54c1\"</script>")"), std::string::npos) << fill;
  EXPECT_NE(fill.find(R"("\u7b2c\u4e00\u884c\n\u7b2c\u4e8c\u884c")"), std::string::npos) << fill;
  EXPECT_EQ(run.snapshot()["current"]["step"], 1);

  const json two = run.step(report("pub-1", R"({"filled":true,"title":"新品'"})"), douyinHost);
  EXPECT_EQ(two["tab"], "pub-1");
  EXPECT_FALSE(two.contains("open"));
  EXPECT_EQ(two["delay"], 0);
  EXPECT_NE(two["js"].get<std::string>().find(scriptLiteral(R"({"filled":true,"title":"新品'"})")), std::string::npos);
  EXPECT_NE(two["js"].get<std::string>().find("#publish"), std::string::npos);

  const json three = run.step(report("pub-1", "pressed"), douyinHost);
  EXPECT_FALSE(three.contains("open"));
  EXPECT_EQ(three["delay"], 2);
  EXPECT_NE(three["js"].get<std::string>().find("var previous = \"pressed\""), std::string::npos);
  EXPECT_NE(three["js"].get<std::string>().find("#result-title"), std::string::npos);

  EXPECT_EQ(run.step(report("pub-1", "read"), douyinHost), json({{"done", true}}));
  const json s = run.snapshot();
  EXPECT_TRUE(s["current"].is_null());
  ASSERT_EQ(s["finished"].size(), 1u);
  EXPECT_EQ(s["finished"][0]["outcome"], "published");
  ASSERT_EQ(s["reports"].size(), 3u);
  EXPECT_EQ(s["reports"][1]["result"], "pressed");
  EXPECT_EQ(s["sent"].size(), 3u);
  EXPECT_EQ(run.step(idle, douyinHost), json({{"done", true}}));
}

TEST(DevservicePublish, AConversationTheShellDropsOrConfusesEndsAndTheNextPublishStarts) {
  PublishRun run;
  const std::string idle = R"({"idle": true})";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(run.queue({{"tab", "pub-" + std::to_string(i)}}), "");
  EXPECT_EQ(run.step(idle, douyinHost)["tab"], "pub-0");
  EXPECT_EQ(run.step(idle, douyinHost)["tab"], "pub-1") << "an idle poll means the shell ended the one before";
  EXPECT_EQ(run.step(report("pub-9", "x"), douyinHost), json({{"done", true}})) << "a report for another account";
  EXPECT_EQ(run.step(idle, douyinHost)["tab"], "pub-2");
  EXPECT_EQ(run.step("not json", douyinHost), json({{"done", true}}));
  const json s = run.snapshot();
  ASSERT_EQ(s["finished"].size(), 3u);
  for (const auto& f : s["finished"]) EXPECT_EQ(f["outcome"], "abandoned");
  EXPECT_EQ(s["reports"][1]["unread"], "not JSON");
  EXPECT_EQ(run.step(report("pub-2", "late"), douyinHost), json({{"done", true}})) << "nothing in progress";
}

TEST(DevservicePublish, FaultyStepsMisbehaveOnceAndEndWithDone) {
  struct Case {
    std::string faulty, tab, fragment;
  };
  const std::vector<Case> cases = {
      {"tab", "shop-7", "document.title"},
      {"unknown", "pub-unknown", "document.title"},
      {"throw", "pub-7", "throw new Error"},
      {"big", "pub-7", "50 * 1024 * 1024"},
      {"deep", "pub-7", "1000000"},
  };
  for (const auto& c : cases) {
    PublishRun run;
    ASSERT_EQ(run.queue({{"tab", "pub-7"}, {"faulty", c.faulty}}), "");
    const json step = run.step(R"({"idle": true})", douyinHost);
    EXPECT_EQ(step["tab"], c.tab) << c.faulty;
    EXPECT_NE(step["js"].get<std::string>().find(c.fragment), std::string::npos) << c.faulty;
    EXPECT_EQ(run.step(report(c.tab, ""), douyinHost), json({{"done", true}})) << c.faulty;
    EXPECT_EQ(run.snapshot()["finished"][0]["outcome"], "reported") << c.faulty;
  }
}

TEST(DevservicePublish, KeepsHostileReportsWithinBounds) {
  PublishRun run;
  ASSERT_EQ(run.queue({{"tab", "pub-1"}}), "");
  run.step(R"({"idle": true})", douyinHost);
  // A 50 MB result is kept cut, with its size; the next step carries the cut text.
  const json two = run.step(report("pub-1", std::string(50 << 20, 'x')), douyinHost);
  EXPECT_LT(two["js"].get<std::string>().size(), 2 * keptReportText);
  std::string deep(1'000'000, '[');
  deep += std::string(1'000'000, ']');
  EXPECT_EQ(run.step(R"({"tab": "pub-1", "result": )" + deep + "}", douyinHost), json({{"done", true}}));
  run.step(R"([1, 2])", douyinHost);
  const json s = run.snapshot();
  EXPECT_EQ(s["reports"][0]["result"].get<std::string>().size(), keptReportText);
  EXPECT_EQ(s["reports"][0]["result_bytes"], 50u << 20);
  EXPECT_EQ(s["reports"][1]["unread"], "nested too deep");
  EXPECT_EQ(s["reports"][1]["head"].get<std::string>().size(), 1024u);
  EXPECT_EQ(s["reports"][2], json({1, 2}));
  // A cut never splits a character.
  EXPECT_EQ(cutText("ab新", 3), "ab");
  EXPECT_EQ(jsonDepth(R"({"a": "[[[[", "b": [[1]]})", 10), 3u);
}

TEST(DevservicePublish, HoldsAtMostAHundredQueuedPublishes) {
  PublishRun run;
  for (std::size_t i = 0; i < maxQueuedPublishes; ++i) ASSERT_EQ(run.queue({{"tab", "pub-1"}}), "");
  EXPECT_NE(run.queue({{"tab", "pub-1"}}), "");
  EXPECT_EQ(run.snapshot()["queued"].size(), maxQueuedPublishes);
}

}  // namespace
}  // namespace orvdev
