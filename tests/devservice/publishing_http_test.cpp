// The stand-in's publishing side over real loopback HTTP: the publishing reply and its control,
// adding accounts, login reports, the three-step publish driven by plain posts, and the content
// platforms' demo pages over the stand-in's TLS front.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "harness.h"
#include "publish/content_hosts.h"

namespace orv::e2e {
namespace {

class DevservicePublishing : public ::testing::Test {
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
    return parseObject(res->body).value_or(Json());
  }
  Json get(const std::string& path) {
    auto res = c->Get(path);
    return res ? parseObject(res->body).value_or(Json()) : Json();
  }

  Harness h;
  std::string base;
  std::unique_ptr<httplib::Client> c;
};

TEST_F(DevservicePublishing, ControlSetsTheReplyAccountsAreAddedAndLoginsReported) {
  ServiceOptions o;
  o.scenario = Json::parse(R"({"pubtabs": {"why": "先开通", "pw_forget": ["pub-9"]}})");
  start(o);
  Json r = get("/api/native/pubtabs");
  EXPECT_EQ(r["why"], "先开通");
  EXPECT_EQ(r["can_login"], false) << "quiet until a test lets accounts in";
  EXPECT_EQ(r["pw_forget"], Json::array({"pub-9"}));
  EXPECT_EQ(get("/api/native/pubtabs")["pw_forget"], Json::array()) << "a command is answered once";
  EXPECT_EQ(post("/api/native/pubaccount", R"({"platform": "douyin", "remark": "a"})")["error"], "先开通");

  // Hostile control bodies change nothing.
  const std::vector<std::pair<std::string, int>> faulty = {
      {"not json", 400},
      {"[]", 400},
      {R"({"can_login": true, "tabs": []})", 400},
      {R"({"account_error": 3})", 400},
      {R"({"why": ")" + std::string(1 << 20, 'x') + "\"}", 413},
  };
  for (const auto& [body, status] : faulty) {
    const Json e = post("/__control/pubtabs", body, status);
    EXPECT_TRUE(e.contains("error")) << body.substr(0, 60);
  }
  EXPECT_EQ(get("/api/native/pubtabs")["can_login"], false);
  for (const auto& [body, status] :
       std::vector<std::pair<std::string, int>>{{"{", 400}, {R"({"tab": 1})", 400}, {R"({"title": "t"})", 400},
                                                {R"({"tab": "pub-1", "body": ")" + std::string(1 << 20, 'x') + "\"}", 413}})
    EXPECT_TRUE(post("/__control/publish", body, status).contains("error")) << body.substr(0, 60);
  EXPECT_EQ(get("/__control/publish")["queued"], Json::array());

  post("/__control/pubtabs", R"({"can_login": true, "why": "",
      "platforms": [{"name": "小红书", "code": "xiaohongshu"}, {"name": "视频号", "code": "shipinhao"}]})");
  EXPECT_EQ(post("/api/native/pubaccount", R"({"platform": "xiaohongshu", "remark": "工厂号"})")["tab"], "pub-1");
  EXPECT_EQ(post("/api/native/pubaccount", R"({"platform": "shipinhao", "remark": ""})")["tab"], "pub-2");
  EXPECT_TRUE(post("/api/native/pubaccount", R"({"platform": ["x"]})").contains("error"));
  post("/__control/pubtabs", R"({"account_error": "账号数已满"})");
  EXPECT_EQ(post("/api/native/pubaccount", R"({"platform": "shipinhao", "remark": "b"})"), Json({{"error", "账号数已满"}}));

  post("/api/native/sitelogin", R"({"key": "pub-2", "state": "ok", "url": "", "text": "", "hdr": []})");
  r = get("/api/native/pubtabs");
  ASSERT_EQ(r["accounts"].size(), 2u);
  EXPECT_EQ(r["accounts"][0]["url"], "https://creator.xiaohongshu.com/demo/pub/home.html");
  EXPECT_EQ(r["accounts"][0]["state"], "need");
  EXPECT_EQ(r["accounts"][1]["url"], "https://channels.weixin.qq.com/demo/pub/home.html");
  EXPECT_EQ(r["accounts"][1]["state"], "ok") << "the shell's login report shows in the next reply";
}

TEST_F(DevservicePublishing, RunsAThreeStepPublishFromPlainPosts) {
  start();
  post("/__control/pubtabs", R"({"accounts": [{"key": "pub-1", "platform": "toutiao",
      "url": "https://mp.toutiao.com/demo/pub/home.html"}]})");
  const Json idle = {{"idle", true}};
  EXPECT_EQ(post("/api/native/publish/step", idle.dump()), Json({{"done", true}}));
  post("/__control/publish", R"({"tab": "pub-1", "title": "夏季新品", "body": "正文"})");
  EXPECT_EQ(get("/__control/publish")["queued"].size(), 1u);

  Json step = post("/api/native/publish/step", idle.dump());
  EXPECT_EQ(step["open"], "https://mp.toutiao.com/demo/pub/editor.html");
  std::vector<std::string> results = {R"({"filled":true,"title":"夏季新品"})", "R2", "R3"};
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(get("/__control/publish")["current"]["step"], static_cast<int>(i + 1));
    const Json reportBody = {{"tab", "pub-1"}, {"url", "https://mp.toutiao.com/x"}, {"result", results[i]}};
    step = post("/api/native/publish/step", reportBody.dump());
    if (i + 1 < results.size()) {
      EXPECT_EQ(step["tab"], "pub-1");
      EXPECT_NE(step["js"].get<std::string>().find("var previous = " + Json(results[i]).dump(-1, ' ', true)),
                std::string::npos)
          << "step " << i + 2 << " carries the result of step " << i + 1;
    }
  }
  EXPECT_EQ(step, Json({{"done", true}}));
  const Json state = get("/__control/publish");
  ASSERT_EQ(state["reports"].size(), 3u);
  EXPECT_EQ(state["reports"][0]["result"], results[0]);
  EXPECT_EQ(state["finished"][0]["outcome"], "published");
  EXPECT_EQ(post("/api/native/publish/step", idle.dump()), Json({{"done", true}}));
}

TEST_F(DevservicePublishing, ContentHostsServeTheDemoPagesOverTlsBehindALogin) {
  start();
  const std::string ca = h.dataDir() + "/.tls-ca.pem";
  for (std::string_view hostView : contentHosts) {
    const std::string host(hostView);
    httplib::SSLClient s(host, 443);
    s.set_proxy("127.0.0.1", h.servicePort());
    s.set_ca_cert_path(ca.c_str());
    s.enable_server_certificate_verification(true);
    s.set_read_timeout(10);

    for (const char* page : {"/demo/pub/home.html", "/demo/pub/editor.html", "/demo/pub/result.html"}) {
      auto res = s.Get(page);
      ASSERT_TRUE(res) << host << ": " << httplib::to_string(res.error());
      EXPECT_EQ(res->status, 302) << host << page;
      EXPECT_EQ(res->get_header_value("Location"), "https://" + host + "/demo/pub/login.html") << host << page;
    }
    auto login = s.Get("/demo/pub/login.html");
    ASSERT_TRUE(login);
    EXPECT_NE(login->body.find("扫码登录"), std::string::npos) << host;
    EXPECT_NE(login->body.find("密码登录"), std::string::npos) << host;

    auto in = s.Post("/demo/pub/login.html", "user=%E5%B0%8F%E7%8E%8B%3Cb%3E&password=pw1",
                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->status, 302) << host;
    EXPECT_EQ(in->get_header_value("Location"), "https://" + host + "/demo/pub/home.html");
    // The client hands header values back percent-decoded.
    const std::string cookie = in->get_header_value("Set-Cookie");
    EXPECT_EQ(cookie.rfind("pub_session=小王<b>;", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("Max-Age=31536000"), std::string::npos) << "kept for a year";
    EXPECT_NE(cookie.find("Secure"), std::string::npos);

    const httplib::Headers session = {{"Cookie", "pub_session=%E5%B0%8F%E7%8E%8B%3Cb%3E"}};
    auto home = s.Get("/demo/pub/home.html", session);
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200) << host;
    EXPECT_NE(home->body.find("创作者中心"), std::string::npos);
    EXPECT_NE(home->body.find("小王&lt;b&gt;"), std::string::npos) << "the user name, as text";
    EXPECT_EQ(home->body.find("登录"), std::string::npos) << "no login words on the home page";
    auto editor = s.Get("/demo/pub/editor.html", session);
    ASSERT_TRUE(editor);
    for (const char* id : {"id=\"title\"", "id=\"body\"", "id=\"publish\""})
      EXPECT_NE(editor->body.find(id), std::string::npos) << id;
    auto result = s.Get("/demo/pub/result.html?title=%E6%96%B0%E5%93%81%7B%7Buser%7D%7D%3C%2Fspan%3E", session);
    ASSERT_TRUE(result);
    EXPECT_NE(result->body.find("发布成功"), std::string::npos);
    EXPECT_NE(result->body.find("<span id=\"result-title\">新品&#123;&#123;user&#125;&#125;&lt;/span&gt;</span>"),
              std::string::npos)
        << result->body;
  }
  // The password stays out of the request log.
  const auto logins = h.receivedMatching([](const Received& r) { return r.method == "POST"; });
  ASSERT_EQ(logins.size(), contentHosts.size());
  for (const auto& r : logins) EXPECT_EQ(r.body.find("pw1"), std::string::npos) << r.body;

  // The shops' hosts keep their own pages.
  httplib::Client proxied("fxg.jinritemai.com", 80);
  proxied.set_proxy("127.0.0.1", h.servicePort());
  auto other = proxied.Get("/demo/pub/home.html");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  httplib::Client channels("channels.weixin.qq.com", 80);
  channels.set_proxy("127.0.0.1", h.servicePort());
  auto shop = channels.Get("/");
  ASSERT_TRUE(shop);
  EXPECT_NE(shop->body.find("商家后台"), std::string::npos) << "the WeChat host still shows the shop back office";
}

}  // namespace
}  // namespace orv::e2e
