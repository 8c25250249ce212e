// The stand-in's demo login for the password vault: a login page whose fields
// sit in a frame from another host, a password set by control, an optional
// slider, and a count of login presses per page. Over the stand-in's https,
// with a TLS client that checks the chain.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "harness.h"
#include "logins.h"
#include "vault_demo.h"

namespace orv::e2e {
namespace {

class DevserviceVault : public ::testing::Test {
protected:
  void SetUp() override {
    h.startService(ServiceOptions{});
    port = h.servicePort();
  }

  std::unique_ptr<httplib::SSLClient> client(const std::string& host) {
    auto c = std::make_unique<httplib::SSLClient>(host, 443);
    c->set_proxy("127.0.0.1", port);
    c->set_ca_cert_path((h.dataDir() + "/.tls-ca.pem").c_str());
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(5);
    c->set_read_timeout(5);
    return c;
  }

  httplib::Result control(const std::string& body) {
    httplib::Client c("127.0.0.1", port);
    return c.Post("/__control/vault", body, "application/json");
  }
  Json state() {
    httplib::Client c("127.0.0.1", port);
    auto res = c.Get("/__control/vault");
    return res ? Json::parse(res->body, nullptr, false) : Json();
  }

  // One press of the frame's login button, as the frame's script sends it.
  Json press(const std::string& form) {
    auto res = client("passport.jd.com")->Post("/vault/submit", form, "application/x-www-form-urlencoded");
    EXPECT_TRUE(res);
    if (!res) return Json();
    EXPECT_EQ(res->status, 200);
    return Json::parse(res->body, nullptr, false);
  }

  Harness h;
  int port = 0;
};

TEST_F(DevserviceVault, LoginInAFrameFromAnotherHostIssuesTheSessionAndCountsPresses) {
  // Before a password is set the back office stays open, as the other tests expect.
  auto shop = client("shop.jd.com");
  auto res = shop->Get("/home");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(state()["armed"], false);

  ASSERT_EQ(control(R"({"password": "pw-4711"})")->status, 200);

  // The back office now sends the browser to the login page, with the way back.
  res = shop->Get("/home");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 302);
  const std::string login = res->get_header_value("Location");
  EXPECT_EQ(login, "https://shop.jd.com/vault/login?redirect=https://shop.jd.com/home");
  auto page = shop->Get("/vault/login?redirect=" + orvdev::percentEncoded("https://shop.jd.com/home"));
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("https://passport.jd.com"), std::string::npos) << "the fields come from another host";
  EXPECT_NE(page->body.find("var page = '1'"), std::string::npos);
  EXPECT_EQ(page->body.find("type=\"password\""), std::string::npos) << "no fields on the top page";

  auto frame = client("passport.jd.com")->Get("/vault/frame?page=1");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->status, 200);
  EXPECT_NE(frame->body.find("type=\"password\""), std::string::npos);
  EXPECT_EQ(frame->body.find("向右滑动"), std::string::npos) << "no slider unless asked for";

  // A wrong pair is refused; the right one gives the session and the way on.
  Json answer = press("account=demo-merchant&password=wrong&page=1&redirect=");
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], "账号或密码错误");
  const std::string back = orvdev::percentEncoded("https://shop.jd.com/home?from=login");
  res = client("passport.jd.com")
            ->Post("/vault/submit", "account=demo-merchant&password=pw-4711&page=1&redirect=" + back,
                   "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  answer = Json::parse(res->body, nullptr, false);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["next"], "https://shop.jd.com/home?from=login");
  const std::string cookie = res->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie.rfind("vault_sid=vault-", 0), 0u);
  for (const char* attr : {"; Domain=.jd.com", "; Secure", "; HttpOnly", "; SameSite=None"})
    EXPECT_NE(cookie.find(attr), std::string::npos) << attr;
  const httplib::Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  res = shop->Get("/home", session);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("/demo/session.js"), std::string::npos);
  EXPECT_EQ(shop->Get("/__session", session)->status, 200);
  EXPECT_EQ(shop->Get("/__session")->status, 401);
  EXPECT_EQ(shop->Get("/home", httplib::Headers{{"Cookie", "vault_sid=made-up"}})->status, 302);

  // Presses are counted per login page served.
  shop->Get("/vault/login");
  const Json s = state();
  EXPECT_EQ(s["presses"], 2);
  EXPECT_EQ(s["logins"], 1);
  EXPECT_EQ(s["pages"], Json::parse(R"([{"page": 1, "presses": 2}, {"page": 2, "presses": 0}])"));
  EXPECT_EQ(s.dump().find("pw-4711"), std::string::npos) << "the control reply never shows the password";

  // The request log has the presses, never the password.
  const auto logged = h.receivedMatching(pathStarts("https://passport.jd.com/vault/submit"));
  ASSERT_EQ(logged.size(), 2u);
  for (const Received& r : logged) {
    EXPECT_EQ(r.body.find("pw-4711"), std::string::npos);
    EXPECT_NE(r.body.find("password=(hidden)"), std::string::npos);
  }
}

TEST_F(DevserviceVault, WithTheSliderOnTheRightPairAloneIsNotEnough) {
  ASSERT_EQ(control(R"({"account": "店主", "password": "pw", "captcha": true})")->status, 200);
  auto frame = client("passport.jd.com")->Get("/vault/frame?page=1");
  ASSERT_TRUE(frame);
  EXPECT_NE(frame->body.find("向右滑动完成验证"), std::string::npos);

  const std::string account = orvdev::percentEncoded("店主");
  Json answer = press("account=" + account + "&password=pw&page=1");
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], "请先向右滑动完成验证");
  EXPECT_EQ(state()["logins"], 0);
  answer = press("account=" + account + "&password=pw&page=1&slider=1");
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["next"], "https://shop.jd.com/home");
  EXPECT_EQ(state()["presses"], 2);
}

TEST_F(DevserviceVault, HostileControlBodiesAndPressesChangeNothing) {
  ASSERT_EQ(control(R"({"password": "good"})")->status, 200);
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"not json", "expected an object"},
      {"[]", "expected an object"},
      {R"({"password": ""})", "password: expected 1 to 200"},
      {R"({"password": ")" + std::string(201, 'p') + "\"}", "password: expected 1 to 200"},
      {R"({"password": 5})", "password: expected a text"},
      {R"({"account": "a\nb"})", "account: control characters"},
      {R"({"account": "a\u0000b"})", "account: control characters"},
      {R"({"captcha": "yes"})", "captcha: expected true or false"},
      {R"({"password": "x", "admin": true})", "admin: unknown key"},
      {std::string(100000, '['), "expected an object"},
  };
  for (const auto& [body, fragment] : bad) {
    auto res = control(body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body.substr(0, 60);
    EXPECT_NE(res->body.find(fragment), std::string::npos) << body.substr(0, 60) << " gave " << res->body;
  }
  EXPECT_EQ(state()["armed"], true);
  EXPECT_EQ(state()["captcha"], false);

  // Presses with odd forms: refused, counted on no page, and a way on to
  // another site is never handed out.
  for (const std::string& form : std::vector<std::string>{"", "&&&", "page=abc&password=good", "page=-1&account=x",
                                 "page=99999999999&account=demo-merchant&password=goodx",
                                 "account=demo-merchant&password=" + std::string(5000, 'g')}) {
    EXPECT_EQ(press(form)["ok"], false) << form.substr(0, 60);
  }
  EXPECT_EQ(state()["unmatched"], 6);
  Json answer = press("account=demo-merchant&password=good&redirect=" +
                      orvdev::percentEncoded("https://evil.example/steal"));
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["next"], "https://shop.jd.com/home");
  EXPECT_EQ(client("passport.jd.com")->Get("/vault/submit?account=demo-merchant&password=good")->status, 405);
}

TEST(VaultDemoForms, ThePasswordFieldIsHiddenHoweverItIsSpelt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"account=a&password=secret&page=1", "account=a&password=(hidden)&page=1"},
      {"pass%77ord=secret", "pass%77ord=(hidden)"},
      {"password=a&password=b", "password=(hidden)&password=(hidden)"},
      {"password", "password=(hidden)"},
      {"passwords=kept&x=1", "passwords=kept&x=1"},
  };
  for (const auto& [body, logged] : cases) EXPECT_EQ(orvdev::withFieldHidden(body, "password"), logged) << body;
  const auto fields = orvdev::formFields("a=1+2&b=%E5%BA%97&a=later&=x&c");
  EXPECT_EQ(fields.at("a"), "1 2");
  EXPECT_EQ(fields.at("b"), "店");
  EXPECT_EQ(fields.at("c"), "");
  EXPECT_EQ(fields.count(""), 0u);
}

}  // namespace
}  // namespace orv::e2e
