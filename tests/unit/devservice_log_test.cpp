// The stand-in service's request log and command line. Both live in
// header-only files next to the service so no httplib is needed here.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../devservice/options.h"
#include "../../devservice/request_log.h"
#include "fakes/temp_dir.h"

namespace orvdev {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using nlohmann::json;

TEST(DevserviceLogLine, KeepsRawTargetAndSentHeadersOnOneLine) {
  Headers hs = {{"Host", "127.0.0.1:1"}, {"REMOTE_ADDR", "127.0.0.1"},
                {"REMOTE_PORT", "5555"}, {"LOCAL_ADDR", "127.0.0.1"},
                {"LOCAL_PORT", "1"},     {"X-Orvane-Instance", "k1"},
                {"accept", "text/html"}, {"Accept", "application/json"}};
  std::string line =
      formatLogLine("POST", "/api/native/log?msg=a%20b+c&x=", hs, "{\"a\":\n1}", 1700000000.25);

  ASSERT_EQ(line.find('\n'), line.size() - 1) << "exactly one line: " << line;
  json j = json::parse(line);
  EXPECT_EQ(j["method"], "POST");
  EXPECT_EQ(j["path"], "/api/native/log?msg=a%20b+c&x=");
  EXPECT_EQ(j["body"], "{\"a\":\n1}");
  EXPECT_TRUE(j["time"].is_number_float());
  EXPECT_DOUBLE_EQ(j["time"].get<double>(), 1700000000.25);
  // httplib's own address entries are dropped; a repeated header keeps the
  // first spelling seen and all its values.
  EXPECT_EQ(j["headers"], (json{{"Host", "127.0.0.1:1"},
                                {"X-Orvane-Instance", "k1"},
                                {"accept", "text/html, application/json"}}));
}

TEST(DevserviceLogLine, SurvivesBodiesThatAreNotUtf8) {
  std::string body = "ok \xff\xfe end";
  std::string line;
  ASSERT_NO_THROW(line = formatLogLine("PUT", "/api/x", Headers{}, body, 1.0));
  json j = json::parse(line);
  std::string logged = j["body"];
  EXPECT_EQ(logged.rfind("ok ", 0), 0u);
  EXPECT_NE(logged.find(" end"), std::string::npos);
}

TEST(DevserviceLogFile, ConcurrentAppendsNeverInterleave) {
  orv::test::TempDir dir;
  const std::string path = (dir.path() / "requests.jsonl").string();
  {
    std::ofstream(path) << "{\"earlier\":true}\n";  // an old run's lines stay
  }
  RequestLog log;
  ASSERT_EQ(log.open(path), "");

  constexpr int threadCount = 8, lineCount = 200;
  const std::string big(3000, 'b');  // long lines make torn writes show
  std::vector<std::thread> workers;
  for (int t = 0; t < threadCount; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < lineCount; ++i) {
        std::string target = "/api/t" + std::to_string(t) + "?i=" + std::to_string(i);
        ASSERT_TRUE(log.append(formatLogLine("POST", target, Headers{}, big, 1.0)));
      }
    });
  }
  for (auto& w : workers) w.join();

  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "{\"earlier\":true}");
  std::set<std::string> seen;
  while (std::getline(in, text)) {
    json j = json::parse(text);  // throws on a torn line
    EXPECT_EQ(j["body"], big);
    seen.insert(j["path"].get<std::string>());
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(threadCount * lineCount));
}

ParsedOptions parse(std::vector<std::string> args) {
  args.insert(args.begin(), "orvane-devservice");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parseOptions(static_cast<int>(args.size()), argv.data());
}

TEST(DevserviceOptions, DefaultsAndValues) {
  ParsedOptions p = parse({"--data", "/tmp/d"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->port, 0);
  EXPECT_EQ(p.options->host, "127.0.0.1");
  EXPECT_EQ(p.options->version, "dev");
  EXPECT_EQ(p.options->instance, "");
  EXPECT_EQ(p.options->logPath, "/tmp/d/requests.jsonl");

  p = parse({"--port=65535", "--host", "localhost", "--version", "1.2 \"b\"", "--instance", "k-1",
             "--log", "/tmp/l.jsonl", "--www", "/tmp/w", "--scenario", "/tmp/s.json", "--data", "/tmp/d"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->port, 65535);
  EXPECT_EQ(p.options->host, "127.0.0.1");
  EXPECT_EQ(p.options->version, "1.2 \"b\"");
  EXPECT_EQ(p.options->instance, "k-1");
  EXPECT_EQ(p.options->logPath, "/tmp/l.jsonl");
  EXPECT_EQ(p.options->wwwDir, "/tmp/w");
  EXPECT_EQ(p.options->scenario, "/tmp/s.json");

  p = parse({"--data", "/tmp/d", "--host", "127.0.0.2"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->host, "127.0.0.2");
}

TEST(DevserviceOptions, RejectsBadCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--port", "8080"},
      {"--data", "/d", "--port", "65536"},
      {"--data", "/d", "--port", "-1"},
      {"--data", "/d", "--port", "80x"},
      {"--data", "/d", "--port", ""},
      {"--data", "/d", "--host", "0.0.0.0"},
      {"--data", "/d", "--host", "192.168.1.2"},
      {"--data", "/d", "--host", "::1"},
      {"--data", "/d", "--instance", "two words"},
      {"--data", "/d", "--instance", ""},
      {"--data", "/d", "--scenario", ""},
      {"--data", "/d", "--bogus"},
      {"--data", "/d", "stray"},
      {"--data"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "]";
    ParsedOptions p = parse(args);
    EXPECT_FALSE(p.options) << shown;
    EXPECT_FALSE(p.error.empty()) << shown;
  }
}

}  // namespace
}  // namespace orvdev
