// The stand-in's https for the platform host names (CONNECT ending in TLS
// inside the stand-in) and its demo logins, over real loopback sockets with an
// independent TLS client that checks the chain and the host name.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "logins.h"
#include "tunnel.h"
#include "util/text.h"

namespace orv::e2e {
namespace {

using namespace std::chrono;

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Reads what arrives until the peer closes, stops sending for `quiet`, or 5 s pass.
std::string readSome(int fd, milliseconds quiet = milliseconds(300)) {
  std::string out;
  const auto deadline = steady_clock::now() + seconds(5);
  while (steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

int statusOf(const std::string& response) {
  return response.rfind("HTTP/1.", 0) == 0 && response.size() > 12 ? std::stoi(response.substr(9, 3)) : -1;
}

// Whether the server has closed the connection (within 3 s).
bool closedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 3000) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, 0) <= 0;
}

class DevserviceTls : public ::testing::Test {
protected:
  void start(ServiceOptions o = {}) {
    base = h.startService(o);
    port = h.servicePort();
    ca = h.dataDir() + "/.tls-ca.pem";
  }

  // An https client for `host` through the stand-in as proxy, trusting only the
  // stand-in's authority and checking the name.
  std::unique_ptr<httplib::SSLClient> client(const std::string& host) {
    auto c = std::make_unique<httplib::SSLClient>(host, 443);
    c->set_proxy("127.0.0.1", port);
    c->set_ca_cert_path(ca.c_str());
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(5);
    c->set_read_timeout(5);
    return c;
  }

  Json logins() {
    httplib::Client c("127.0.0.1", port);
    const std::string key = trimmed(readUtf8File(h.dataDir() + "/.instance").value_or(""));
    auto res = c.Get("/api/native/logins", httplib::Headers{{"X-Instance-Key", key}});
    return res ? Json::parse(res->body, nullptr, false) : Json();
  }
  // The state of `key` in the logins reply; "" when it is not listed.
  std::string siteState(const std::string& key) {
    const Json reply = logins();
    for (const auto& s : reply["sites"])
      if (s["key"] == key) return s["state"];
    return "";
  }

  Json control(const Json& body, int expectStatus = 200) {
    httplib::Client c("127.0.0.1", port);
    auto res = c.Post("/__control/logins", body.dump(), "application/json");
    EXPECT_TRUE(res);
    if (!res) return Json();
    EXPECT_EQ(res->status, expectStatus) << res->body;
    return Json::parse(res->body, nullptr, false);
  }

  Harness h;
  std::string base, ca;
  int port = 0;
};

// The Set-Cookie values of a reply.
std::vector<std::string> setCookies(const httplib::Result& res) {
  std::vector<std::string> out;
  const auto count = res->get_header_value_count("Set-Cookie");
  for (size_t i = 0; i < count; ++i) out.push_back(res->get_header_value("Set-Cookie", i));
  return out;
}

TEST_F(DevserviceTls, ServesThePlatformHostsOverTlsWithACertificateForTheirNames) {
  start();
  const std::string cert = readUtf8File(h.dataDir() + "/.tls-cert.pem").value_or("");
  EXPECT_EQ(cert.rfind("-----BEGIN CERTIFICATE-----", 0), 0u) << "written next to .port";

  for (const char* host : {"fxg.jinritemai.com", "compass.jinritemai.com", "myseller.taobao.com", "mms.pinduoduo.com"}) {
    auto c = client(host);
    auto res = c->Get("/demo/backoffice.html");
    ASSERT_TRUE(res) << host << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << host;
    EXPECT_NE(res->body.find("商家后台"), std::string::npos) << host;
  }
  // A scripted https page wins over the demo pages.
  ASSERT_EQ(h.setScenario(Json::parse(R"({"replies": {
      "https://mms.pinduoduo.com/home/": {"body": "scripted over tls", "content_type": "text/html"}}})")), "");
  auto scripted = client("mms.pinduoduo.com")->Get("/home/");
  ASSERT_TRUE(scripted);
  EXPECT_EQ(scripted->body, "scripted over tls");

  // The tunnel and the requests inside it are in the log, the latter with their whole address.
  EXPECT_FALSE(h.receivedMatching([](const Received& r) {
                  return r.method == "CONNECT" && r.path == "fxg.jinritemai.com:443";
                }).empty());
  EXPECT_EQ(h.receivedMatching(pathStarts("https://mms.pinduoduo.com/home/")).size(), 1u);

  // Without the stand-in's authority the certificate is nobody's: a checking client refuses it.
  httplib::SSLClient strict("fxg.jinritemai.com", 443);
  strict.set_proxy("127.0.0.1", port);
  strict.enable_server_certificate_verification(true);
  strict.set_ca_cert_path("/nonexistent");
  EXPECT_FALSE(strict.Get("/demo/backoffice.html"));
}

TEST_F(DevserviceTls, RefusesOtherTunnelsAndAStalledClientHoldsUpNobody) {
  start();
  const std::string own = "127.0.0.1:" + std::to_string(port);
  const std::vector<std::pair<std::string, int>> heads = {
      {"CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n", 403},
      {"CONNECT fxg.jinritemai.com.evil.example:443 HTTP/1.1\r\n\r\n", 403},
      {"CONNECT fxg.jinritemai.com:80 HTTP/1.1\r\n\r\n", 403},
      {"CONNECT fxg.jinritemai.com HTTP/1.1\r\n\r\n", 403},
      {"CONNECT " + own + " HTTP/1.1\r\n\r\n", 403},
      {"CONNECT user@fxg.jinritemai.com:443 HTTP/1.1\r\n\r\n", 400},
      {"CONNECT fxg.jinritemai.com:443 HTTP/9.9\r\n\r\n", 400},
      {"CONNECT fxg.jinritemai.com:443\x01 HTTP/1.1\r\n\r\n", 400},
      {"CONNECT fxg.jinritemai.com:443 HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"CONNECT fxg.jinritemai.com:443 HTTP/1.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n", 400},
  };
  for (const auto& [head, status] : heads) {
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    (void)!::write(fd, head.data(), head.size());
    const std::string res = readSome(fd);
    EXPECT_EQ(statusOf(res), status) << head.substr(0, 80) << "\n" << res;
    ::close(fd);
  }

  // Stalled clients: one that never ends its CONNECT head, one that never
  // starts the handshake, one that sends garbage instead of TLS.
  const int partial = connectTo(port);
  (void)!::write(partial, "CONNECT fxg.jinr", 16);
  const int silent = connectTo(port);
  const std::string ok = "CONNECT fxg.jinritemai.com:443 HTTP/1.1\r\nHost: fxg.jinritemai.com:443\r\n\r\n";
  (void)!::write(silent, ok.data(), ok.size());
  EXPECT_EQ(statusOf(readSome(silent)), 200);
  const int garbage = connectTo(port);
  (void)!::write(garbage, ok.data(), ok.size());
  EXPECT_EQ(statusOf(readSome(garbage)), 200);
  const std::string junk = "GET / HTTP/1.1\r\nHost: fxg.jinritemai.com\r\n\r\n";
  (void)!::write(garbage, junk.data(), junk.size());
  EXPECT_TRUE(closedByPeer(garbage)) << "plain text inside a TLS tunnel ends it";

  const auto before = steady_clock::now();
  auto res = client("fxg.jinritemai.com")->Get("/demo/backoffice.html");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  httplib::Client plain("127.0.0.1", port);
  ASSERT_TRUE(plain.Get("/api/ping"));
  EXPECT_LT(steady_clock::now() - before, seconds(3)) << "the stalled clients held up the others";
  for (int fd : {partial, silent, garbage}) ::close(fd);
}

TEST_F(DevserviceTls, BackOfficesNeedASessionAndTheLoginsReplyFollowsWhatTheySaw) {
  ServiceOptions o;
  o.scenario = Json::parse(R"({"logins": {"dy": {"session": "known-dy-1"}}})");
  start(o);
  auto fxg = client("fxg.jinritemai.com");
  const std::string home = "/ffa/mshop/homepage/index";
  EXPECT_EQ(siteState("fxg"), "") << "nothing seen yet: the quiet reply";

  // No session: to the login page, with the way back.
  auto res = fxg->Get(home);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  const std::string login = res->get_header_value("Location");
  // (The client hands Location over decoded.)
  EXPECT_EQ(login, "https://fxg.jinritemai.com/login/common?redirect=https://fxg.jinritemai.com" + home);
  EXPECT_EQ(siteState("fxg"), "need");
  auto page = fxg->Get(login.substr(login.find("/login")));
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("密码登录"), std::string::npos);

  // Logging in sets the session cookies as the real site does and goes back.
  res = fxg->Post(login.substr(login.find("/login")), "account=demo", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "https://fxg.jinritemai.com" + home);
  const auto cookies = setCookies(res);
  ASSERT_EQ(cookies.size(), 5u);
  EXPECT_EQ(cookies[0].rfind("sessionid=dy-", 0), 0u);
  for (const char* attr : {"; Domain=.jinritemai.com", "; Secure", "; HttpOnly", "; Path=/", "; Max-Age="})
    EXPECT_NE(cookies[0].find(attr), std::string::npos) << attr;
  const std::string token = cookies[0].substr(10, cookies[0].find(';') - 10);
  const httplib::Headers session{{"Cookie", "sid_tt=x; sessionid=" + token}};
  res = fxg->Get(home, session);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("/demo/session.js"), std::string::npos) << "the page checks its session";
  EXPECT_EQ(siteState("fxg"), "ok");

  // A session named by the scenario is as good as one from the login page.
  EXPECT_EQ(fxg->Get(home, httplib::Headers{{"Cookie", "sessionid=known-dy-1"}})->status, 200);
  EXPECT_EQ(fxg->Get(home, httplib::Headers{{"Cookie", "sessionid=made-up"}})->status, 302);

  // A drop takes the session away once and clears the cookies; the session
  // itself stays good, so putting the saved cookies back restores the login.
  control(Json::parse(R"({"dy": {"drop": true}})"));
  res = fxg->Get("/__session", session);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  const auto cleared = setCookies(res);
  ASSERT_EQ(cleared.size(), 5u);
  EXPECT_EQ(cleared[0].rfind("sessionid=;", 0), 0u);
  EXPECT_NE(cleared[0].find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(siteState("fxg"), "need");
  EXPECT_EQ(fxg->Get("/__session", session)->status, 200);
  EXPECT_EQ(siteState("fxg"), "ok");

  // Revoked sessions are gone for good: to the login page, cookies cleared.
  control(Json::parse(R"({"dy": {"revoke": true}})"));
  res = fxg->Get(home, session);
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(setCookies(res).size(), 5u);

  // Automatic login: the login page logs in at once. A way back to another
  // site is not taken.
  control(Json::parse(R"({"dy": {"auto_login": true}})"));
  res = fxg->Get("/login/common?redirect=" + orvdev::percentEncoded("https://evil.example/x"));
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "https://fxg.jinritemai.com" + home);
  EXPECT_EQ(setCookies(res).size(), 5u);

  // Another platform, with its login on a host of its own and cookies for the whole domain.
  res = client("login.taobao.com")
            ->Post("/member/login.jhtml?redirect=" + orvdev::percentEncoded("https://myseller.taobao.com/home.htm"),
                   "account=a", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Location"), "https://myseller.taobao.com/home.htm");
  const auto tb = setCookies(res);
  ASSERT_FALSE(tb.empty());
  EXPECT_NE(tb[0].find("; Domain=.taobao.com"), std::string::npos);
  const std::string tbToken = tb[0].substr(8, tb[0].find(';') - 8);
  auto seller = client("myseller.taobao.com");
  EXPECT_EQ(seller->Get("/home.htm")->status, 302);
  EXPECT_EQ(seller->Get("/home.htm", httplib::Headers{{"Cookie", "cookie2=" + tbToken}})->status, 200);
  EXPECT_EQ(siteState("tb"), "ok");

  // Over plain http the back offices stay open to anybody.
  httplib::Client proxied("fxg.jinritemai.com", 80);
  proxied.set_proxy("127.0.0.1", port);
  auto open = proxied.Get(home);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->status, 200);
  EXPECT_EQ(open->body.find("session.js"), std::string::npos);
}

TEST_F(DevserviceTls, ReportsOfTheShellSetTheSitesAndHostileOnesChangeNothing) {
  start();
  httplib::Client c("127.0.0.1", port);
  const httplib::Headers key{{"X-Instance-Key", trimmed(readUtf8File(h.dataDir() + "/.instance").value_or(""))}};
  auto post = [&](const std::string& path, const std::string& body) {
    auto res = c.Post(("/api/native/" + path).c_str(), key, body, "application/json");
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    return Json::parse(res->body, nullptr, false);
  };
  EXPECT_EQ(post("monitor/login", R"({"state":"ok"})")["ok"], true);
  EXPECT_EQ(siteState("fxg"), "ok");
  post("sitelogin", R"({"key":"tb","state":"need","url":"https://login.taobao.com/","text":"","hdr":[]})");
  EXPECT_EQ(siteState("tb"), "need");
  post("dydrop", R"({"at":"2026-06-18 20:00:00"})");
  EXPECT_EQ(siteState("fxg"), "need");

  const std::vector<std::pair<std::string, std::string>> hostile = {
      {"sitelogin", "not json"},
      {"sitelogin", "[1,2]"},
      {"sitelogin", R"({"key":"tb","state":7})"},
      {"sitelogin", R"({"key":["tb"],"state":"ok"})"},
      {"sitelogin", R"({"key":"tb","state":")" + std::string(1000, 'o') + "\"}"},
      {"sitelogin", R"({"key":")" + std::string(100000, 'k') + R"(","state":"ok"})"},
      {"monitor/login", R"({"state":null})"},
      {"dydrop", R"({"at":12})"},
      {"dydrop", std::string(200, '[')},
  };
  for (const auto& [path, body] : hostile) {
    const Json reply = post(path, body);
    EXPECT_EQ(reply["ok"], false) << path << " " << body.substr(0, 60);
    EXPECT_TRUE(reply["error"].is_string());
  }
  EXPECT_EQ(siteState("fxg"), "need");
  EXPECT_EQ(siteState("tb"), "need");
  // Many keys do not grow the book without end.
  for (int i = 0; i < 300; ++i) post("sitelogin", R"({"key":"k)" + std::to_string(i) + R"(","state":"ok"})");
  EXPECT_LE(logins()["sites"].size(), orvdev::maxSites);

  // A scripted logins reply still wins.
  ASSERT_EQ(h.setScenario(Json::parse(R"({"replies": {"api/native/logins": {"json": {"sites": []}}}})")), "");
  EXPECT_TRUE(logins()["sites"].empty());
}

TEST_F(DevserviceTls, LoginControlRefusesWhatItCannotDo) {
  start();
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"[]", "expected an object"},
      {R"({"zz": {}})", "unknown platform"},
      {R"({"dy": {"session": "a; Domain=evil"}})", "dy.session"},
      {R"({"dy": {"session": ""}})", "dy.session"},
      {R"({"dy": {"drop": "yes"}})", "dy.drop"},
      {R"({"dy": {"logout": true}})", "dy.logout: unknown key"},
      {R"({"sites": {"fxg": 1}})", "sites.fxg"},
  };
  httplib::Client c("127.0.0.1", port);
  for (const auto& [body, fragment] : bad) {
    auto res = c.Post("/__control/logins", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body;
    EXPECT_NE(res->body.find(fragment), std::string::npos) << body << " gave " << res->body;
  }
  EXPECT_NE(h.setScenario(Json::parse(R"({"logins": {"dy": {"auto_login": 1}}})")).find("logins: dy.auto_login"),
            std::string::npos);
  // What a test may set directly: the service's own view of a site.
  const Json state = control(Json::parse(R"({"sites": {"xhs": "na"}, "tb": {"session": "t-1"}})"));
  EXPECT_EQ(state["sites"]["xhs"], "na");
  EXPECT_EQ(state["platforms"]["tb"]["sessions"], Json::array({"t-1"}));
  EXPECT_EQ(siteState("xhs"), "na");
  EXPECT_TRUE(h.receivedMatching(pathStarts("/__control")).empty());
}

}  // namespace
}  // namespace orv::e2e
