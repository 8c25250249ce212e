// The stand-in's tool back-office side over real loopback HTTP: the tool rows and the recorder
// as the scenario and the control routes set them, the portal reports it records, and the demo
// consoles on the platform hosts, whose shop line follows the cookie the request carried.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "harness.h"

namespace orv::e2e {
namespace {

class DevserviceTools : public ::testing::Test {
protected:
  void start(ServiceOptions o = {}) {
    base = h.startService(o);
    c = std::make_unique<httplib::Client>("127.0.0.1", h.servicePort());
    c->set_read_timeout(30);
  }
  Json post(const std::string& path, const std::string& body, int expectStatus = 200) {
    auto res = c->Post(path, body, "application/json");
    EXPECT_TRUE(res) << path;
    if (!res) return Json();
    EXPECT_EQ(res->status, expectStatus) << path << " " << body.substr(0, 200) << " gave " << res->body;
    return Json::parse(res->body, nullptr, false);
  }
  Json get(const std::string& path) {
    auto res = c->Get(path);
    return res ? Json::parse(res->body, nullptr, false) : Json();
  }
  // A client for a platform host over plain http, through the stand-in.
  httplib::Client platform(const std::string& host) {
    httplib::Client p(host, 80);
    p.set_proxy("127.0.0.1", h.servicePort());
    p.set_read_timeout(10);
    return p;
  }

  Harness h;
  std::string base;
  std::unique_ptr<httplib::Client> c;
};

TEST_F(DevserviceTools, RowsAndRecorderFollowTheScenarioAndTheControlRoutes) {
  ServiceOptions o;
  o.scenario = Json::parse(R"({"tooltabs": {"service": [{"tab": "svc-1", "shop_tab": "fxg",
      "entries": [{"url": "{{base}}/demo/backoffice.html", "name": "台", "how": "home"}]}]},
      "replies": {"api/native/tooltabs?cat=other": {"json": [1, 2]}}})");
  start(o);
  Json r = get("/api/native/tooltabs?cat=service");
  ASSERT_EQ(r["rows"].size(), 1u);
  EXPECT_EQ(r["rows"][0]["entries"][0]["url"], base + "demo/backoffice.html") << "{{base}} is the stand-in's address";
  EXPECT_EQ(get("/api/native/tooltabs?cat=listing"), Json({{"rows", Json::array()}}));
  EXPECT_EQ(get("/api/native/tooltabs"), Json({{"rows", Json::array()}}));
  EXPECT_EQ(get("/api/native/tooltabs?cat=other"), Json::array({1, 2})) << "a scripted reply wins";
  EXPECT_EQ(get("/api/native/recorder.js"), Json({{"js", ""}}));

  // A given category is replaced, as given; the other keeps its rows.
  post("/__control/tooltabs", R"({"listing": "not rows"})");
  EXPECT_EQ(get("/api/native/tooltabs?cat=listing")["rows"], "not rows");
  EXPECT_EQ(get("/api/native/tooltabs?cat=service")["rows"].size(), 1u);
  EXPECT_EQ(get("/__control/tooltabs")["listing"], "not rows");

  std::vector<std::string> texts;
  for (const char* mode : {"demo", "flood", "throw"}) {
    EXPECT_EQ(post("/__control/tool", Json({{"recorder", mode}}).dump())["recorder"], mode);
    texts.push_back(get("/api/native/recorder.js")["js"].get<std::string>());
  }
  EXPECT_NE(texts[0], texts[1]);
  EXPECT_NE(texts[1], texts[2]);
  EXPECT_EQ(texts[2], "throw new Error(\"recorder broke\");\n");

  // Hostile control bodies change nothing.
  const std::string deep = "{\"service\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::vector<std::tuple<std::string, std::string, int>> faulty = {
      {"/__control/tooltabs", "not json", 400},
      {"/__control/tooltabs", "[]", 400},
      {"/__control/tooltabs", R"({"service": [], "shops": []})", 400},
      {"/__control/tooltabs", deep, 400},
      {"/__control/tooltabs", R"({"service": ")" + std::string(1 << 20, 'x') + "\"}", 413},
      {"/__control/tool", "{", 400},
      {"/__control/tool", R"x({"recorder": "none", "js": "alert(1)"})x", 400},
      {"/__control/tool", R"({"recorder": null})", 400},
      {"/__control/tool", R"({"recorder": ")" + std::string(1 << 20, 'x') + "\"}", 413},
  };
  for (const auto& [path, body, status] : faulty)
    EXPECT_TRUE(post(path, body, status).contains("error")) << path << " " << body.substr(0, 60);
  EXPECT_EQ(get("/api/native/tooltabs?cat=service")["rows"].size(), 1u);
  EXPECT_EQ(get("/api/native/recorder.js")["js"], texts[2]);

  // The scenario's "tool" picks the recorder as well.
  ASSERT_EQ(h.setScenario(Json::parse(R"({"tool": {"recorder": "none"}})")), "");
  EXPECT_EQ(get("/api/native/recorder.js"), Json({{"js", ""}}));
}

TEST_F(DevserviceTools, RecordsPortalEventsAndStepsUntilCleared) {
  ServiceOptions o;
  o.scenario = Json::parse(R"({"replies": {"api/native/portal/step": {"status": 500}}})");
  start(o);
  const Json events = {{"key", "svc-1"},
                       {"events", {{{"type", "click"}, {"seq", 1}}, {{"type", "submit"}, {"seq", 2}}}}};
  EXPECT_EQ(post("/api/native/portal/event", events.dump()), Json({{"ok", true}}));
  post("/api/native/portal/event", "{\"key\": \"svc-1\", \"events\": [" + std::string(5000, '[') + "]}");
  // Scripted to fail, the step is still recorded.
  post("/api/native/portal/step", R"({"key": "svc-1", "url": "https://im.jinritemai.com/demo/tool/service.html"})", 500);
  c->Get("/api/native/portal/step");  // not a report

  Json s = get("/__control/portal");
  ASSERT_EQ(s["events"].size(), 2u);
  EXPECT_EQ(s["events"][0]["count"], 2);
  EXPECT_EQ(s["events"][0]["types"], Json::array({"click", "submit"}));
  EXPECT_EQ(s["events"][1]["unread"], "nested too deep");
  EXPECT_EQ(s["event_total"], 2);
  EXPECT_EQ(s["steps"], Json::array({{{"key", "svc-1"}, {"url", "https://im.jinritemai.com/demo/tool/service.html"}}}));

  EXPECT_EQ(post("/__control/portal", "{}", 405)["error"], "use GET, or DELETE to clear");
  EXPECT_EQ(get("/__control/portal")["steps"].size(), 1u);
  auto cleared = c->Delete("/__control/portal");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(Json::parse(cleared->body), Json({{"events", Json::array()}, {"steps", Json::array()}, {"event_total", 0}}));
}

TEST_F(DevserviceTools, ConsolesShowTheShopOfTheCookieOnEveryHostOfItsDomain) {
  start();
  // The login sets the shop cookie on the parent domain, for the other hosts of the shop.
  auto fxg = platform("fxg.jinritemai.com");
  auto login = fxg.Get("/demo/tool/login.html?shop=%E6%BC%94%E7%A4%BA%E5%BA%97");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  EXPECT_NE(login->body.find("已登录：演示店"), std::string::npos);
  const std::string cookie = login->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("Domain=jinritemai.com; Path=/; Max-Age=31536000"), std::string::npos) << cookie;
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "a Secure cookie over http would be dropped";
  for (const char* bad : {"", "?shop=", "?shop=a%3Bb", "?shop=%3Cb%3E", "?shop=aaaaaaaaaaaaaaaaaaaaa"}) {
    auto res = fxg.Get(std::string("/demo/tool/login.html") + bad);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << bad;
    EXPECT_FALSE(res->has_header("Set-Cookie")) << bad;
  }

  // The Feige host serves the consoles too, not its desk.
  auto im = platform("im.jinritemai.com");
  const httplib::Headers shop = {{"Cookie", "demo_shop=%E6%BC%94%E7%A4%BA%E5%BA%97"}};
  const std::vector<std::pair<httplib::Headers, std::string>> visitors = {
      {shop, "当前店铺：演示店"},
      {httplib::Headers{}, "未登录"},
      {httplib::Headers{{"Cookie", "demo_shop=%3Cscript%3E"}}, "未登录"},
  };
  for (const auto& [headers, line] : visitors) {
    auto res = im.Get("/demo/tool/service.html", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("客服工作台"), std::string::npos);
    EXPECT_NE(res->body.find(line), std::string::npos) << line;
    EXPECT_EQ(res->body.find("{{"), std::string::npos) << "every placeholder is filled";
  }
  auto service = im.Get("/demo/tool/service.html", shop);
  for (const char* part : {"id=\"reply\"", "id=\"send\"", "href=\"service.html?view=history\"", "历史会话",
                           "href=\"/demo/tool/hop?n=2&amp;to=service.html\"", "data-shop=\"演示店\"",
                           "what: 'tool-page', page: 'service'"})
    EXPECT_NE(service->body.find(part), std::string::npos) << part;

  // Two redirects, then the console.
  std::string at = "/demo/tool/hop?n=2&to=service.html";
  std::vector<std::string> hops;
  for (int i = 0; i < 3; ++i) {
    auto res = im.Get(at, shop);
    ASSERT_TRUE(res);
    if (res->status != 302) break;
    at = res->get_header_value("Location");
    hops.push_back(at);
    at = at.substr(at.find("/demo/"));
  }
  EXPECT_EQ(hops, std::vector<std::string>({"http://im.jinritemai.com/demo/tool/hop?n=1&to=service.html",
                                            "http://im.jinritemai.com/demo/tool/service.html"}));
  EXPECT_EQ(im.Get("/demo/tool/hop?n=1&to=https%3A%2F%2Fevil.example%2Fx.html")->status, 400);

  auto listing = fxg.Get("/demo/tool/listing.html", shop);
  ASSERT_TRUE(listing);
  for (const char* part : {"商品发布", "当前店铺：演示店", "id=\"title\"", "id=\"price\"", "type=\"file\"",
                           "id=\"submit\"", "action=\"listing-done.html\"", "page: 'listing'"})
    EXPECT_NE(listing->body.find(part), std::string::npos) << part;
  auto done = fxg.Get("/demo/tool/listing-done.html?title=%E7%9F%AD%E8%A2%96%3Cb%3E%7B%7Bshop%7D%7D", shop);
  ASSERT_TRUE(done);
  EXPECT_NE(done->body.find("发布成功"), std::string::npos);
  EXPECT_NE(done->body.find("<span id=\"done-title\">短袖&lt;b&gt;&#123;&#123;shop&#125;&#125;</span>"),
            std::string::npos)
      << "the title as text";
  EXPECT_EQ(fxg.Get("/demo/tool/other.html")->status, 404);
  EXPECT_EQ(c->Get("/demo/tool/service.html")->status, 404) << "the consoles need a platform's domain";
}

TEST_F(DevserviceTools, OverTlsTheShopCookieIsSecure) {
  start();
  httplib::SSLClient s("im.jinritemai.com", 443);
  s.set_proxy("127.0.0.1", h.servicePort());
  const std::string ca = h.dataDir() + "/.tls-ca.pem";
  s.set_ca_cert_path(ca.c_str());
  s.enable_server_certificate_verification(true);
  s.set_read_timeout(10);
  auto login = s.Get("/demo/tool/login.html?shop=shop1");
  ASSERT_TRUE(login) << httplib::to_string(login.error());
  EXPECT_EQ(login->get_header_value("Set-Cookie"),
            "demo_shop=shop1; Domain=jinritemai.com; Path=/; Max-Age=31536000; Secure; HttpOnly; SameSite=Lax");
  auto service = s.Get("/demo/tool/service.html?view=history", httplib::Headers{{"Cookie", "demo_shop=shop1"}});
  ASSERT_TRUE(service);
  EXPECT_NE(service->body.find("当前店铺：shop1"), std::string::npos);
  EXPECT_FALSE(h.receivedMatching(pathStarts("https://im.jinritemai.com/demo/tool/service.html?view=history")).empty());
}

}  // namespace
}  // namespace orv::e2e
