// The stand-in's tool back-office side without a server: its control bodies, the recorder
// modes, what it keeps of the shell's portal reports and within what bound, and the checks
// behind the demo consoles (shop names, cookie domain, redirect hops).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../devservice/scenario.h"
#include "../../devservice/tools.h"

namespace orvdev {
namespace {

TEST(DevserviceTools, RefusesFaultyControlBodiesAndTakesAnyRows) {
  const std::vector<std::pair<json, std::string>> rows = {
      {json::array(), "expected an object"},
      {"service", "expected an object"},
      {{{"services", json::array()}}, "unknown key \"services\""},
  };
  for (const auto& [body, fragment] : rows)
    EXPECT_NE(toolTabsControlError(body).find(fragment), std::string::npos) << body.dump();
  // Rows go to the shell as given, so a test can send malformed ones.
  EXPECT_EQ(toolTabsControlError({{"service", "not a list"}, {"listing", {1, nullptr}}}), "");
  EXPECT_EQ(toolTabsControlError(json::object()), "");

  const std::vector<std::pair<json, std::string>> tool = {
      {json::array(), "expected an object"},
      {{{"recorder", "loud"}}, "recorder: expected"},
      {{{"recorder", true}}, "recorder: expected"},
      {{{"recorder", "demo"}, {"js", "x"}}, "unknown key \"js\""},
  };
  for (const auto& [body, fragment] : tool)
    EXPECT_NE(toolControlError(body).find(fragment), std::string::npos) << body.dump();
  for (const char* mode : {"demo", "none", "throw", "flood"}) EXPECT_EQ(toolControlError({{"recorder", mode}}), "");

  // The same checks guard the scenario's keys.
  ParsedScenario p = parseScenarioText(R"({"tool": {"recorder": "sometimes"}})");
  EXPECT_FALSE(p.scenario);
  EXPECT_NE(p.error.find("tool: recorder"), std::string::npos) << p.error;
  p = parseScenarioText(R"({"tooltabs": {"shop": []}})");
  EXPECT_FALSE(p.scenario);
  p = parseScenarioText(R"({"tooltabs": {"listing": 7}, "tool": {"recorder": "flood"}})");
  ASSERT_TRUE(p.scenario) << p.error;
  EXPECT_EQ(p.scenario->toolTabs["listing"], 7);
  EXPECT_EQ(p.scenario->tool["recorder"], "flood");
}

TEST(DevserviceTools, RowsPerCategoryAndRecorderModes) {
  ToolTabs t;
  EXPECT_EQ(t.reply("service"), json({{"rows", json::array()}}));
  EXPECT_EQ(t.reply("nope"), json({{"rows", json::array()}}));
  EXPECT_EQ(t.recorderReply(), json({{"js", ""}})) << "quiet at first";

  t.applyRows({{"service", {{{"tab", "svc-1"}}}}});
  t.applyRows({{"listing", "broken"}});
  EXPECT_EQ(t.reply("service")["rows"][0]["tab"], "svc-1") << "a category not given keeps its rows";
  EXPECT_EQ(t.reply("listing")["rows"], "broken");

  std::vector<std::string> texts;
  for (const char* mode : {"demo", "flood", "throw", "none"}) {
    t.applyTool({{"recorder", mode}});
    texts.push_back(t.recorderReply()["js"].get<std::string>());
    EXPECT_EQ(t.toolSnapshot()["recorder"], mode);
  }
  const std::string &demo = texts[0], &flood = texts[1], &throws = texts[2];
  EXPECT_NE(demo, flood);
  EXPECT_EQ(flood.rfind(demo.substr(0, demo.size() - 6), 0), 0u) << "the flood records as the demo does";
  EXPECT_NE(flood.find("setInterval"), std::string::npos);
  EXPECT_NE(demo.find("orvtool"), std::string::npos);
  EXPECT_NE(throws.find("recorder broke"), std::string::npos);
  EXPECT_EQ(texts[3], "");
  // What the user types never leaves the page.
  for (const std::string& js : {demo, flood}) EXPECT_EQ(js.find(".value"), std::string::npos);
}

TEST(DevserviceTools, PortalKeepsASummaryOfEachPostWithinItsBound) {
  PortalLog log;
  log.event(R"({"key": "svc-1", "events": [{"type": "click", "seq": 4}, {"type": "change", "seq": 5},
                                           {"type": "click", "seq": 9}]})");
  log.event(R"({"key": "svc-1", "events": []})");
  log.event(R"({"key": 3, "events": [1, {"type": ["x"]}, {"seq": "7"}]})");
  log.event("not json");
  log.event(std::string(100, '[') + std::string(100, ']'));
  log.event("[1]");
  log.step(R"({"key": "svc-1", "url": "https://im.jinritemai.com/demo/tool/service.html"})");
  log.step(R"({"url": ")" + std::string(maxPortalUrl + 10, 'u') + "\"}");

  json s = log.snapshot();
  ASSERT_EQ(s["events"].size(), 6u);
  const json& first = s["events"][0];
  EXPECT_EQ(first["key"], "svc-1");
  EXPECT_EQ(first["count"], 3);
  EXPECT_EQ(first["first_seq"], 4);
  EXPECT_EQ(first["last_seq"], 9);
  EXPECT_EQ(first["types"], json({"click", "change"}));
  EXPECT_EQ(s["events"][1]["count"], 0);
  EXPECT_TRUE(s["events"][1]["first_seq"].is_null());
  const json& odd = s["events"][2];
  EXPECT_TRUE(odd["key"].is_null());
  EXPECT_EQ(odd["count"], 3);
  EXPECT_TRUE(odd["first_seq"].is_null());
  EXPECT_TRUE(odd["last_seq"].is_null()) << "a seq that is no number";
  EXPECT_EQ(odd["types"], json::array());
  EXPECT_EQ(s["events"][3], json({{"unread", "not JSON"}, {"bytes", 8}}));
  EXPECT_EQ(s["events"][4]["unread"], "nested too deep");
  EXPECT_EQ(s["events"][5]["unread"], "not an object");
  EXPECT_EQ(s["event_total"], 6);
  ASSERT_EQ(s["steps"].size(), 2u);
  EXPECT_EQ(s["steps"][0], json({{"key", "svc-1"}, {"url", "https://im.jinritemai.com/demo/tool/service.html"}}));
  EXPECT_EQ(s["steps"][1]["url"].get<std::string>().size(), maxPortalUrl);

  // A recorder that floods: the oldest posts go, the total still counts every event.
  const std::string batch = R"({"key": "k", "events": [{"type": "flood", "seq": 1}, {"type": "flood", "seq": 2}]})";
  for (std::size_t i = 0; i < maxPortalPosts + 7; ++i) log.event(batch);
  for (std::size_t i = 0; i < maxPortalPosts + 1; ++i) log.step(R"({"key": "k", "url": "https://a/"})");
  s = log.snapshot();
  EXPECT_EQ(s["events"].size(), maxPortalPosts);
  EXPECT_EQ(s["events"][0]["key"], "k");
  EXPECT_EQ(s["steps"].size(), maxPortalPosts);
  EXPECT_EQ(s["event_total"], 6 + 2 * (maxPortalPosts + 7));

  log.clear();
  EXPECT_EQ(log.snapshot(), json({{"events", json::array()}, {"steps", json::array()}, {"event_total", 0}}));
}

TEST(DevserviceTools, ShopNamesCookieDomainsAndHops) {
  const std::vector<std::pair<std::string, bool>> names = {
      {"演示店", true},
      {"shop1", true},
      {"A一店2", true},
      {std::string(20, 'a'), true},
      {std::string(21, 'a'), false},
      {"", false},
      {"a b", false},
      {"a;b", false},
      {"a%3B", false},
      {"<b>", false},
      {"店铺（旗舰）", false},       // full-width brackets are no letters
      {"\xc0\xb0", false},             // overlong
      {"\xf0\x80\xb8\x80", false},     // overlong form of 一
      {"\xe4\xb8", false},             // cut short
      {"\xed\xa0\x80", false},         // a surrogate
  };
  for (const auto& [name, ok] : names) EXPECT_EQ(isShopName(name), ok) << name;

  EXPECT_EQ(parentDomain("fxg.jinritemai.com"), "jinritemai.com");
  EXPECT_EQ(parentDomain("im.jinritemai.com"), "jinritemai.com");
  EXPECT_EQ(parentDomain("channels.weixin.qq.com"), "qq.com");
  EXPECT_EQ(parentDomain("doudian.com"), "doudian.com");
  EXPECT_EQ(shopCookie("im.jinritemai.com", "演示店", true),
            "demo_shop=%E6%BC%94%E7%A4%BA%E5%BA%97; Domain=jinritemai.com; Path=/; Max-Age=31536000; Secure; "
            "HttpOnly; SameSite=Lax");
  EXPECT_EQ(shopFromCookies("a=1; demo_shop=%E6%BC%94%E7%A4%BA%E5%BA%97"), "演示店");
  EXPECT_FALSE(shopFromCookies("demo_shop=%3Cscript%3E"));
  EXPECT_FALSE(shopFromCookies("demo_shopx=a"));

  const std::vector<std::tuple<std::string, std::string, std::string>> hops = {
      {"2", "service.html", "/demo/tool/hop?n=1&to=service.html"},
      {"1", "service.html", "/demo/tool/service.html"},
      {"1", "service.html?view=history", "/demo/tool/service.html?view=history"},
      {"2", "service.html?view=history", "/demo/tool/hop?n=1&to=service.html%3Fview%3Dhistory"},
      {"0", "service.html", ""},
      {"11", "service.html", ""},
      {"", "service.html", ""},
      {"-1", "service.html", ""},
      {"1", "../secret.html", ""},
      {"1", "//evil.example/x.html", ""},
      {"1", "https://evil.example/.html", ""},
      {"1", "service.html?a=<b>", ""},
      {"1", "service.htm", ""},
      {"1", "", ""},
  };
  for (const auto& [n, to, want] : hops) EXPECT_EQ(hopTarget(n, to), want) << n << " " << to;
}

}  // namespace
}  // namespace orvdev
