// The stand-in's shop-tabs reply over real loopback HTTP: set by the scenario and the control
// route, carried out commands leave it as the shell reports them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "harness.h"

namespace orv::e2e {
namespace {

TEST(DevserviceShopTabs, ScenarioAndControlSetTheReplyAndReportsClearTheCommands) {
  Harness h;
  ServiceOptions o;
  o.scenario = Json::parse(R"({"shoptabs": {"tabs": [{"key": "shop-1", "name": "一店",
      "url": "{{base}}/demo/backoffice.html", "store": "S1"}], "pw_forget": ["jd", "tb"]}})");
  const std::string base = h.startService(o);
  httplib::Client c("127.0.0.1", h.servicePort());
  auto reply = [&] {
    auto res = c.Get("/api/native/shoptabs");
    return res ? parseObject(res->body).value_or(Json::object()) : Json::object();
  };
  Json r = reply();
  EXPECT_EQ(r["tabs"][0]["url"], base + "demo/backoffice.html") << "{{base}} is the stand-in's address";
  EXPECT_EQ(r["pw_forget"], Json::array({"jd", "tb"}));
  EXPECT_EQ(r["need_tabs"], Json::array()) << "keys not set keep their quiet value";

  auto control = [&](const std::string& body) { return c.Post("/__control/shoptabs", body, "application/json"); };
  // Any value goes to the shell as given, so tests can send it malformed replies.
  auto ok = control(R"({"need_tabs": "fxg", "reset": ["shop-1", "shop-2"]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
  r = reply();
  EXPECT_EQ(r["need_tabs"], "fxg");
  EXPECT_EQ(r["tabs"].size(), 1u) << "a key not given keeps its value";

  // The shell's reports take carried-out commands off the reply.
  EXPECT_EQ(c.Post("/api/native/pwforgot", R"({"keys": ["jd"]})", "application/json")->body, R"({"ok":true})");
  EXPECT_EQ(c.Post("/api/native/resetdone", R"({"key": "shop-2"})", "application/json")->body, R"({"ok":true})");
  auto refused = parseObject(c.Post("/api/native/resetdone", R"({"key": 2})", "application/json")->body);
  EXPECT_TRUE(refused && boolean(*refused, "ok") == false);
  r = reply();
  EXPECT_EQ(r["pw_forget"], Json::array({"tb"}));
  EXPECT_EQ(r["reset"], Json::array({"shop-1"}));
  const auto state = parseObject(c.Get("/__control/shoptabs")->body).value_or(Json::object());
  EXPECT_EQ(state["forgotten"], Json::array({"jd"}));
  EXPECT_EQ(state["reset_done"], Json::array({"shop-2"}));

  for (const std::string body : {"not json", "[]", R"({"tab": []})"}) {
    auto res = control(body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body;
  }
  EXPECT_EQ(reply()["reset"], Json::array({"shop-1"})) << "a refused body changes nothing";
  EXPECT_NE(h.setScenario(Json::parse(R"({"shoptabs": {"nope": 1}})")), "");
}

}  // namespace
}  // namespace orv::e2e
