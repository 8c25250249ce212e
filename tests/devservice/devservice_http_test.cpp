// The stand-in service over real loopback HTTP: every endpoint of the shell,
// scripted replies, the control endpoint, the proxy, the page folder and
// clients that hang up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "harness.h"
#include "scenario.h"
#include "service/endpoints.h"
#include "util/text.h"

namespace orv::e2e {
namespace {

// Sends raw bytes and reads until the server closes or 3 s pass; when
// `hangUp`, closes right after sending instead.
std::string rawExchange(int port, const std::string& bytes, bool hangUp = false) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  timeval tv{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)!::write(fd, bytes.data(), bytes.size());
  std::string out;
  if (!hangUp) {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string viaProxy(int port, const std::string& method, const std::string& url) {
  return rawExchange(port, method + " " + url + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

int statusOf(const std::string& response) {
  return response.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(response.substr(9, 3)) : -1;
}

TEST(DevserviceHttp, AnswersEveryEndpointOfTheShellAndChecksTheInstanceKey) {
  Harness h;
  ServiceOptions o;
  o.version = "7.1";
  o.instance = "k-1";
  h.startService(o);
  EXPECT_EQ(trimmed(readUtf8File(h.dataDir() + "/.instance").value_or("")), "k-1");

  httplib::Client c("127.0.0.1", h.servicePort());
  const httplib::Headers key{{"X-Instance-Key", "k-1"}, {"X-Launcher", "1"}};
  for (const auto& e : endpoints::index) {
    const std::string path = "/" + std::string(e.path) + (e.path.back() == '=' ? "a%20b" : "");
    auto get = c.Get(path.c_str(), key);
    auto post = c.Post(path.c_str(), key, R"({"key":"fxg","caps":[{"url":"u","body":"b"}]})",
                       "application/json");
    for (auto* res : {&get, &post}) {
      ASSERT_TRUE(*res) << path;
      EXPECT_EQ((*res)->status, 200) << path;
      auto body = parseObject((*res)->body);
      EXPECT_TRUE(body) << path << ": " << (*res)->body;
    }
  }
  auto about = c.Get("/api/about");
  ASSERT_TRUE(about);
  EXPECT_NE(about->body.find("\"7.1\""), std::string::npos);
  EXPECT_EQ(c.Get("/api/native/nosuch", key)->status, 404);

  // Native calls with another key, or none, are refused with a JSON reason.
  for (const httplib::Headers& bad : {httplib::Headers{{"X-Instance-Key", "k-2"}}, httplib::Headers{}}) {
    auto res = c.Get("/api/native/status?since=0", bad);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    auto body = parseObject(res->body);
    ASSERT_TRUE(body);
    EXPECT_TRUE(text(*body, "error"));
  }
  EXPECT_EQ(c.Get("/api/ping")->status, 200) << "the heartbeat carries no key";

  // The log keeps method, path with query, headers and body.
  auto logged = h.receivedMatching([](const Received& r) {
    return r.method == "POST" && r.path == "/api/native/log?msg=a%20b";
  });
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].header("x-instance-key"), "k-1");
  EXPECT_EQ(logged[0].header("Content-Type"), "application/json");
  EXPECT_EQ(logged[0].body, R"({"key":"fxg","caps":[{"url":"u","body":"b"}]})");
}

TEST(DevserviceHttp, ScenarioScriptsRepliesAndCanBeReplacedWhileRunning) {
  Harness h;
  ServiceOptions o;
  o.scenario = Json::parse(R"({"replies": {
      "api/native/monitor/plan": {"sequence": [
          {"status": 502, "body": "upstream <b>down</b>", "content_type": "text/html"},
          {"drop": true},
          {"delay": 0.3, "json": {"due": true, "pages": [{"url": "{{base}}/demo/fetch.html"}]},
           "headers": {"Set-Cookie": "a=1; Path=/", "X-Page": "{{base}}/x"}}]},
      "api/about": {"json": {"version": "scripted"}}}})");
  const std::string base = h.startService(o);
  const std::string origin = base.substr(0, base.size() - 1);
  httplib::Client c("127.0.0.1", h.servicePort());

  auto first = c.Get("/api/native/monitor/plan");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 502);
  EXPECT_EQ(first->body, "upstream <b>down</b>");
  EXPECT_EQ(first->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(first->get_header_value_count("Content-Type"), 1u);

  EXPECT_FALSE(c.Get("/api/native/monitor/plan")) << "the connection should have been dropped";

  const auto before = std::chrono::steady_clock::now();
  auto third = c.Get("/api/native/monitor/plan");
  ASSERT_TRUE(third);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
  EXPECT_EQ(third->status, 200);
  EXPECT_EQ(Json::parse(third->body)["pages"][0]["url"], origin + "/demo/fetch.html");
  EXPECT_EQ(third->get_header_value("Set-Cookie"), "a=1; Path=/");
  EXPECT_EQ(third->get_header_value("X-Page"), origin + "/x");
  EXPECT_EQ(c.Get("/api/native/monitor/plan")->status, 200) << "the last step repeats";
  EXPECT_NE(c.Get("/api/about")->body.find("scripted"), std::string::npos);

  // A faulty scenario is refused with the reason and the old one stays.
  const std::string err = h.setScenario(Json::parse(R"({"replies": {"api/x": {"stauts": 1}}})"));
  EXPECT_NE(err.find("replies.\"api/x\".stauts: unknown key"), std::string::npos) << err;
  EXPECT_NE(c.Get("/api/about")->body.find("scripted"), std::string::npos);

  EXPECT_EQ(h.setScenario(Json::parse(R"({"replies": {"api/native/logins": {"status": 503}}})")), "");
  EXPECT_EQ(c.Get("/api/native/logins")->status, 503);
  EXPECT_EQ(Json::parse(c.Get("/api/native/monitor/plan")->body)["due"], false)
      << "a replaced scenario leaves no rule of the old one behind";
  EXPECT_TRUE(h.receivedMatching(pathStarts("/__control")).empty())
      << "the harness's own calls are not the shell's";
}

TEST(DevserviceHttp, ActsAsAProxyForThePlatformHostsOnly) {
  Harness h;
  ServiceOptions o;
  o.scenario = Json::parse(R"({"replies": {
      "http://fxg.jinritemai.com/ffa/scripted": {"body": "scripted page", "content_type": "text/html"}}})");
  h.startService(o);
  const int port = h.servicePort();

  const std::string home = viaProxy(port, "GET", "http://fxg.jinritemai.com/ffa/mshop/homepage/index");
  EXPECT_EQ(statusOf(home), 200);
  EXPECT_NE(home.find("商家后台首页（演示）"), std::string::npos);
  const std::string login = viaProxy(port, "GET", "http://mms.pinduoduo.com/login/?redirect=x");
  EXPECT_NE(login.find("id=\"password\""), std::string::npos);
  const std::string data = viaProxy(port, "GET", "http://compass.jinritemai.com/demo/api/orders.json");
  EXPECT_EQ(statusOf(data), 200);
  EXPECT_NE(data.find("application/json"), std::string::npos);
  EXPECT_NE(viaProxy(port, "GET", "http://fxg.jinritemai.com/ffa/scripted").find("scripted page"),
            std::string::npos);
  // Through the proxy to the stand-in itself works like a direct call.
  EXPECT_EQ(statusOf(viaProxy(port, "GET", "http://127.0.0.1:" + std::to_string(port) + "/api/ping")), 200);

  for (const char* url : {"http://example.com/", "http://fxg.jinritemai.com.evil.example/",
                                 "https://fxg.jinritemai.com/", "http://127.0.0.1:1/"})
    EXPECT_EQ(statusOf(viaProxy(port, "GET", url)), 403) << url;
  const std::string tunnel = rawExchange(
      port, "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(statusOf(tunnel), 403) << tunnel;

  auto seen = h.receivedMatching(pathStarts("http://fxg.jinritemai.com/ffa/mshop"));
  ASSERT_EQ(seen.size(), 1u) << "proxied requests are logged with their whole address";
  EXPECT_EQ(seen[0].method, "GET");
}

TEST(DevserviceHttp, NativeControlSetsUploadFilesAndTheOfflineScriptAndRefusesFaultyBodies) {
  Harness h;
  ServiceOptions o;
  o.scenario = Json::parse(R"({"native": {"upload_files": {"fxg": ["/p/a.png"]}}})");
  h.startService(o);
  httplib::Client c("127.0.0.1", h.servicePort());
  auto files = [&](const std::string& tab) {
    auto res = c.Get(("/api/native/upload-files?tab=" + tab).c_str());
    return res ? parseObject(res->body).value_or(Json::object()) : Json::object();
  };
  auto script = [&] {
    auto res = c.Get("/api/native/js/offline");
    return res ? text(parseObject(res->body).value_or(Json::object()), "js").value_or("?") : "?";
  };
  EXPECT_EQ(files("fxg")["files"], Json::array({"/p/a.png"})) << "the scenario's native part is in force";
  EXPECT_EQ(files("tb")["files"], Json::array());
  EXPECT_NE(script().find("demoFeigeDesk"), std::string::npos);

  auto control = [&](const std::string& body) { return c.Post("/__control/native", body, "application/json"); };
  auto ok = control(R"({"upload_files": {"x 1": ["/p/b.png", "/p/c.png"]}, "offline": "none"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
  EXPECT_EQ(files("x%201")["files"], Json::array({"/p/b.png", "/p/c.png"})) << "the tab key is decoded";
  EXPECT_EQ(script(), "");

  // Faulty bodies are refused with a reason and change nothing.
  const std::vector<std::pair<std::string, int>> bad = {
      {"not json", 400},
      {"", 400},
      {R"({"upload_files": {"x 1": "/p/d.png"}})", 400},
      {R"({"upload_files": {"x 1": [["/p/d.png"]]}})", 400},
      {R"({"offline": {"js": "1"}})", 400},
      {R"([{"offline": "demo"}])", 400},
      {std::string(R"({"upload_files": {"x 1": [")") + std::string(2 << 20, 'a') + R"("]}})", 413},
  };
  for (const auto& [body, status] : bad) {
    auto res = control(body);
    ASSERT_TRUE(res) << body.substr(0, 80);
    EXPECT_EQ(res->status, status) << body.substr(0, 80);
    auto reply = parseObject(res->body);
    EXPECT_TRUE(reply && text(*reply, "error")) << res->body;
  }
  EXPECT_EQ(files("x%201")["files"].size(), 2u);
  EXPECT_EQ(script(), "");

  // A scripted reply still wins; every native call is logged, control calls are not.
  EXPECT_EQ(h.setScenario(Json::parse(R"({"replies": {"api/native/js/offline": {"json": {"js": 7}}}})")), "");
  EXPECT_EQ(c.Get("/api/native/js/offline")->body, R"({"js":7})");
  EXPECT_EQ(h.receivedMatching(pathStarts("/api/native/upload-files?tab=")).size(), 4u);
  EXPECT_EQ(h.receivedMatching(pathStarts("/api/native/js/offline")).size(), 4u);
  EXPECT_TRUE(h.receivedMatching(pathStarts("/__control")).empty());
}

TEST(DevserviceHttp, DemoPagesForShopTabEvents) {
  Harness h;
  h.startService(ServiceOptions{});
  const int port = h.servicePort();

  const std::string csv = viaProxy(port, "GET", "http://fxg.jinritemai.com/demo/export.csv");
  EXPECT_EQ(statusOf(csv), 200);
  EXPECT_NE(csv.find("Content-Disposition: attachment; filename=\"订单导出.csv\""), std::string::npos) << csv;
  EXPECT_NE(csv.find("Content-Type: text/csv"), std::string::npos);
  EXPECT_NE(csv.find("订单编号,"), std::string::npos);

  // The Feige host shows the desk, online, wherever the tab points.
  const std::string desk = viaProxy(port, "GET", "http://im.jinritemai.com/pc_seller_v2/main/workspace");
  EXPECT_NE(desk.find("<span id=\"desk-status\">online</span>"), std::string::npos);
  EXPECT_NE(desk.find("demoFeigeDesk"), std::string::npos);
  EXPECT_EQ(viaProxy(port, "GET", "http://fxg.jinritemai.com/ffa/x").find("demoFeigeDesk"), std::string::npos);

  const std::string events = viaProxy(port, "GET", "http://fxg.jinritemai.com/demo/events.html?only=popup");
  EXPECT_EQ(statusOf(events), 200);
  for (const char* part : {"window.open('/demo/login-popup.html', 'login', 'width=420,height=640')",
                           "href=\"snssdk1128://open\"", "type=\"file\"", "target=\"_blank\""})
    EXPECT_NE(events.find(part), std::string::npos) << part;
  EXPECT_EQ(statusOf(viaProxy(port, "GET", "http://fxg.jinritemai.com/demo/login-popup.html")), 200);

  // Pages report to any host they are on; the log keeps what they said.
  EXPECT_EQ(statusOf(viaProxy(port, "GET", "http://qianchuan.jinritemai.com/demo/report?what=landed&name=q")), 200);
  EXPECT_EQ(h.receivedMatching(pathStarts("http://qianchuan.jinritemai.com/demo/report?what=landed")).size(), 1u);
}

TEST(DevserviceHttp, NeverServesFilesOutsideItsPageFolder) {
  // Both page sources: compiled in, and a folder on disk.
  for (bool fromDisk : {false, true}) {
    Harness h;
    ServiceOptions o;
    if (fromDisk) o.args = {"--www", std::string(ORV_DEVSERVICE_SOURCE_DIR) + "/www"};
    h.startService(o);
    std::ofstream(h.root() + "/secret.txt") << "do not serve";
    const int port = h.servicePort();
    for (const char* target :
         {"/demo/../../../../../../etc/passwd", "/demo/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
          "/demo/..%2f..%2f..%2f..%2fetc%2fpasswd", "/demo/%2e%2e/%2e%2e/secret.txt",
          "/demo//etc/passwd"}) {
      const std::string res = rawExchange(port, "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
      EXPECT_TRUE(statusOf(res) == 404 || statusOf(res) == 400) << target << "\n" << res;
      EXPECT_EQ(res.find("root:"), std::string::npos) << target;
      EXPECT_EQ(res.find("do not serve"), std::string::npos) << target;
    }
    const std::string ui = rawExchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusOf(ui), 200) << (fromDisk ? "from disk" : "compiled in");
    EXPECT_NE(ui.find("#/publish"), std::string::npos);
  }
}

TEST(DevserviceHttp, KeepsRunningWhenClientsHangUp) {
  Harness h;
  ServiceOptions o;
  o.scenario = Json::parse(R"({"replies": {"api/native/crawl/step": {"delay": 0.5, "json": {"done": true}}}})");
  h.startService(o);
  const int port = h.servicePort();
  rawExchange(port, "POST /api/native/tabs HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{\"tabs\":", true);
  rawExchange(port, "GET /api/na", true);
  rawExchange(port, "POST /api/native/crawl/step HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", true);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the delayed reply meets a closed socket

  httplib::Client c("127.0.0.1", port);
  auto res = c.Get("/api/ping");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(h.receivedMatching(pathStarts("/api/native/crawl/step")).size(), 1u);
}

TEST(DevserviceHttp, RefusesAFaultyScenarioFileAtStartAndRunsTheDemo) {
  {
    Harness h;
    ServiceOptions o;
    o.scenario = Json::parse(R"({"replies": {"api/native/status": {"delay": "soon"}}})");
    try {
      h.startService(o);
      ADD_FAILURE() << "the service started with a faulty scenario";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("replies.\"api/native/status\".delay"), std::string::npos)
          << e.what();
    }
  }
  std::ifstream in(std::string(ORV_DEVSERVICE_SOURCE_DIR) + "/scenarios/demo.json");
  std::stringstream demoText;
  demoText << in.rdbuf();
  Harness h;
  ServiceOptions o;
  o.scenario = Json::parse(demoText.str());
  const std::string base = h.startService(o);
  httplib::Client c("127.0.0.1", h.servicePort());
  const httplib::Headers key{{"X-Instance-Key", trimmed(readUtf8File(h.dataDir() + "/.instance").value_or(""))}};
  auto status = parseObject(c.Get("/api/native/status?since=0", key)->body);
  ASSERT_TRUE(status);
  EXPECT_EQ(boolean(*status, "logged_in"), true);
  EXPECT_GT(integer(*status, "unread").value_or(0), 0);
  // Each of the demo's events is told once, whatever `since` the poll sends: what is no id
  // counts as 0 (nothing seen yet).
  ASSERT_EQ((*status)["events"].size(), 1u);
  const auto eventsFor = [&](const std::string& query) {
    auto reply = parseObject(c.Get(("/api/native/status" + query).c_str(), key)->body);
    return reply ? std::make_pair(integer(*reply, "last_id").value_or(-1), (*reply)["events"].size())
                 : std::make_pair(std::int64_t{-1}, std::size_t{99});
  };
  EXPECT_EQ(eventsFor("?since=100"), std::make_pair(std::int64_t{100}, std::size_t{0}));
  EXPECT_EQ(eventsFor("?since=abc"), std::make_pair(std::int64_t{100}, std::size_t{1}));
  EXPECT_EQ(eventsFor(""), std::make_pair(std::int64_t{101}, std::size_t{1}));
  EXPECT_EQ(eventsFor("?since=-7"), std::make_pair(std::int64_t{101}, std::size_t{1}));
  EXPECT_EQ(eventsFor("?since=99999999999999999999999"), std::make_pair(std::int64_t{101}, std::size_t{1}));
  EXPECT_EQ(eventsFor("?since=9223372036854775807"), std::make_pair(std::int64_t{102}, std::size_t{0}));
  // Service tabs point at the demo pages of this very run.
  auto tabs = parseObject(c.Get("/api/native/shoptabs", key)->body);
  ASSERT_TRUE(tabs);
  const auto url = (*tabs)["tabs"][0]["url"].get<std::string>();
  EXPECT_EQ(url.rfind(base + "demo/", 0), 0u) << url;
  EXPECT_EQ(c.Get(url.substr(base.size() - 1).c_str())->status, 200);
  // Both tool windows have a row on the demo consoles, and the demo recorder runs in them.
  for (const char* cat : {"service", "listing"}) {
    auto rows = parseObject(c.Get((std::string("/api/native/tooltabs?cat=") + cat).c_str(), key)->body);
    ASSERT_TRUE(rows) << cat;
    const auto entry = (*rows)["rows"][0]["entries"][0]["url"].get<std::string>();
    EXPECT_NE(entry.find(".jinritemai.com/demo/tool/"), std::string::npos) << entry;
  }
  EXPECT_NE(parseObject(c.Get("/api/native/recorder.js", key)->body).value_or(Json())["js"], "");
}

}  // namespace
}  // namespace orv::e2e
