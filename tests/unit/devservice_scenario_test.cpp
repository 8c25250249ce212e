// The stand-in service's scenario rules, built-in replies, proxy decisions and
// page folder: the header-only parts, without a server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../devservice/builtin_replies.h"
#include "../../devservice/pages.h"
#include "../../devservice/proxy.h"
#include "../../devservice/scenario.h"
#include "fakes/temp_dir.h"
#include "service/endpoints.h"

namespace orvdev {
namespace {

TEST(DevserviceScenario, RejectsMalformedFilesNamingTheProblem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"replies\": ", "not valid JSON"},
      {"[]", "top level must be a JSON object"},
      {R"({"replys": {}})", "unknown top-level key \"replys\""},
      {R"({"replies": []})", "replies: expected an object"},
      {R"({"replies": {"api/a": 5}})", "replies.\"api/a\": a reply rule must be a JSON object"},
      {R"({"replies": {"api/a": {"status": 42}}})", "replies.\"api/a\".status"},
      {R"({"replies": {"api/a": {"status": "200"}}})", "replies.\"api/a\".status"},
      {R"({"replies": {"api/a": {"delay": -1}}})", "replies.\"api/a\".delay"},
      {R"({"replies": {"api/a": {"delay": 601}}})", "replies.\"api/a\".delay"},
      {R"({"replies": {"api/a": {"body": {"x": 1}}}})", "replies.\"api/a\".body"},
      {R"({"replies": {"api/a": {"jsn": {}}}})", "replies.\"api/a\".jsn: unknown key"},
      {R"({"replies": {"api/a": {"json": {}, "body": "x"}}})", "only one of json, body, page and drop"},
      {R"({"replies": {"api/a": {"page": "../secret.html"}}})", "replies.\"api/a\".page"},
      {R"({"replies": {"api/a": {"page": "/etc/passwd"}}})", "replies.\"api/a\".page"},
      {R"({"replies": {"api/a": {"headers": {"X-A": "1\r\nX-B: 2"}}}})", "X-A: expected a one-line"},
      {R"({"replies": {"api/a": {"headers": {"Bad Name": "1"}}}})", "bad header name"},
      {R"({"replies": {"api/a": {"sequence": []}}})", ".sequence: expected a non-empty list"},
      {R"({"replies": {"api/a": {"sequence": [{}, {"drop": 1}]}}})", ".sequence[1].drop"},
      {R"({"replies": {"api/a": {"sequence": [{}], "status": 500}}})", "a sequence takes only"},
      {R"({"replies": {"api/a": {}, "/api/a": {}}})", "the same path is given twice"},
      {R"({"replies": {"http://example.com/x": {}}})", "\"example.com\" is not one of the platform hosts"},
      {R"({"replies": {"ftp://fxg.jinritemai.com/x": {}}})", "only http:// and https://"},
  };
  for (const auto& [text, fragment] : cases) {
    ParsedScenario p = parseScenarioText(text);
    EXPECT_FALSE(p.scenario) << text;
    EXPECT_NE(p.error.find(fragment), std::string::npos) << text << " gave: " << p.error;
  }
}

TEST(DevserviceScenario, SequencesRepeatTheLastOrLoopAndQueriesNarrowAPath) {
  ParsedScenario p = parseScenarioText(R"({"replies": {
      "/api/native/plan": {"sequence": [{"status": 500}, {"drop": true}, {"json": {"due": true}}]},
      "api/native/run": {"sequence": [{"status": 201}, {"status": 202}], "loop": true},
      "api/native/tooltabs": {"json": {"rows": []}},
      "api/native/tooltabs?cat=listing": {"delay": 0.5, "json": {"rows": [1]}},
      "HTTP://FXG.jinritemai.com": {"page": "demo/login.html"}}})");
  ASSERT_TRUE(p.scenario) << p.error;
  ScenarioState state;
  state.replace(*p.scenario);

  std::vector<int> statuses;
  std::vector<bool> drops;
  for (int i = 0; i < 5; ++i) {
    auto r = state.next("api/native/plan?x=1", "api/native/plan");
    ASSERT_TRUE(r);
    statuses.push_back(r->status);
    drops.push_back(r->drop);
  }
  EXPECT_EQ(statuses, (std::vector<int>{500, 200, 200, 200, 200}));
  EXPECT_EQ(drops, (std::vector<bool>{false, true, false, false, false}));
  EXPECT_EQ(state.next("api/native/plan", "api/native/plan")->jsonBody, json({{"due", true}}));

  std::vector<int> looped;
  for (int i = 0; i < 5; ++i) looped.push_back(state.next("api/native/run", "api/native/run")->status);
  EXPECT_EQ(looped, (std::vector<int>{201, 202, 201, 202, 201}));

  auto listing = state.next("api/native/tooltabs?cat=listing", "api/native/tooltabs");
  EXPECT_EQ(listing->jsonBody, json({{"rows", {1}}}));
  EXPECT_DOUBLE_EQ(listing->delay, 0.5);
  EXPECT_EQ(state.next("api/native/tooltabs?cat=service", "api/native/tooltabs")->jsonBody,
            json({{"rows", json::array()}}));
  EXPECT_EQ(state.next("http://fxg.jinritemai.com/", "http://fxg.jinritemai.com/")->page, "demo/login.html");
  EXPECT_FALSE(state.next("api/native/logins", "api/native/logins"));

  // A new scenario starts every sequence from its beginning.
  state.replace(*p.scenario);
  EXPECT_EQ(state.next("api/native/plan", "api/native/plan")->status, 500);
}

TEST(DevserviceScenario, BaseIsFilledInEveryText) {
  const json in = {{"tabs", {{{"url", "{{base}}/demo/a.html"}, {"n", 3}}}},
                   {"two", "{{base}}{{base}}"}, {"{{base}}", "keys stay"}};
  const json out = expand(in, "http://127.0.0.1:9");
  EXPECT_EQ(out["tabs"][0]["url"], "http://127.0.0.1:9/demo/a.html");
  EXPECT_EQ(out["tabs"][0]["n"], 3);
  EXPECT_EQ(out["two"], "http://127.0.0.1:9http://127.0.0.1:9");
  EXPECT_EQ(out["{{base}}"], "keys stay");
}

TEST(DevserviceBuiltinReplies, AnswerEveryEndpointOfTheShellAndNothingElse) {
  for (const auto& e : orv::endpoints::index) {
    std::string path(e.path);
    path = path.substr(0, path.find('?'));
    auto reply = builtinReply(path);
    ASSERT_TRUE(reply) << path;
    EXPECT_TRUE(reply->is_object()) << path;
  }
  EXPECT_TRUE(builtinReply("api/ping"));
  EXPECT_FALSE(builtinReply("api/native/monitor/plans"));
  EXPECT_FALSE(builtinReply("api/native/"));
  EXPECT_FALSE(builtinReply("api/other"));

  // The quiet defaults: nothing to do, so a test only scripts what it is about.
  EXPECT_EQ((*builtinReply("api/native/monitor/plan"))["due"], false);
  EXPECT_EQ((*builtinReply("api/native/crawl/step"))["done"], true);
  EXPECT_EQ((*builtinReply("api/native/publish/step"))["done"], true);
  EXPECT_EQ((*builtinReply("api/native/status"))["crawl_kick"], false);
}

TEST(DevserviceProxy, ServesPlatformHostsAndRefusesEverythingElse) {
  struct Case {
    std::string method, target, host;
    Destination::Kind kind;
    std::string wantHost, wantTarget;
  };
  const int own = 4321;
  const std::vector<Case> cases = {
      {"GET", "/api/about", "127.0.0.1:4321", Destination::Local, "127.0.0.1", "/api/about"},
      {"GET", "http://fxg.jinritemai.com/ffa/x?a=1", "", Destination::Platform, "fxg.jinritemai.com", "/ffa/x?a=1"},
      {"GET", "http://FXG.Jinritemai.COM:80", "", Destination::Platform, "fxg.jinritemai.com", "/"},
      {"POST", "http://mms.pinduoduo.com?x", "", Destination::Platform, "mms.pinduoduo.com", "/?x"},
      {"GET", "/login", "compass.jinritemai.com", Destination::Platform, "compass.jinritemai.com", "/login"},
      {"GET", "http://127.0.0.1:4321/api/ping", "", Destination::Local, "127.0.0.1", "/api/ping"},
      {"GET", "http://localhost:4321/", "", Destination::Local, "localhost", "/"},
      {"GET", "http://127.0.0.1:4322/", "", Destination::Refused, "127.0.0.1", ""},
      {"GET", "http://example.com/", "", Destination::Refused, "example.com", ""},
      {"GET", "http://fxg.jinritemai.com.evil.example/", "", Destination::Refused, "", ""},
      {"GET", "http://fxg.jinritemai.com:8080/", "", Destination::Refused, "", ""},
      {"GET", "http://user@fxg.jinritemai.com/", "", Destination::Refused, "", ""},
      {"GET", "https://fxg.jinritemai.com/", "", Destination::Refused, "", ""},
      {"CONNECT", "fxg.jinritemai.com:443", "fxg.jinritemai.com:443", Destination::Refused, "", ""},
      {"GET", "*", "", Destination::Refused, "", ""},
  };
  for (const auto& c : cases) {
    const Destination d = classifyRequest(c.method, c.target, c.host, own);
    EXPECT_EQ(d.kind, c.kind) << c.method << " " << c.target;
    if (d.kind == Destination::Refused) {
      EXPECT_FALSE(d.reason.empty()) << c.target;
      continue;
    }
    EXPECT_EQ(d.host, c.wantHost) << c.target;
    EXPECT_EQ(d.target, c.wantTarget) << c.target;
    EXPECT_EQ(d.platform != nullptr, c.kind == Destination::Platform) << c.target;
  }
}

TEST(DevservicePages, NeverReadOutsideThePageFolder) {
  for (std::string bad : {"", "/etc/passwd", "../x", "demo/../../x", "demo//x", "./x", "demo/.", "a\\b"})
    EXPECT_FALSE(isSafeRelativePath(bad)) << bad;
  for (std::string good : {"index.html", "demo/api/orders.json", "demo/..x.html"})
    EXPECT_TRUE(isSafeRelativePath(good)) << good;

  orv::test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "www" / "demo");
  dir.write("www/demo/a.html", "inside");
  dir.write("secret.txt", "outside");
  std::filesystem::create_symlink(dir.path() / "secret.txt", dir.path() / "www" / "demo" / "link.html");
  const auto www = dir.path() / "www";
  EXPECT_EQ(readPageFile(www, "demo/a.html"), "inside");
  EXPECT_FALSE(readPageFile(www, "demo/link.html")) << "a link out of the folder was followed";
  EXPECT_FALSE(readPageFile(www, "../secret.txt"));
  EXPECT_FALSE(readPageFile(www, "demo")) << "a folder is no page";
  EXPECT_FALSE(readPageFile(www, "demo/missing.html"));
}

}  // namespace
}  // namespace orvdev
