// The real program waiting for the service: it keeps asking "api/about" through
// dropped connections, errors and a wrong version, and loads the interface
// only once the right service answers.
#include <gtest/gtest.h>

#include "harness.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;

TEST(ServiceWaitE2E, LoadsTheInterfaceOnlyOnceTheRightServiceAnswers) {
  Harness h;
  ServiceOptions o;
  o.version = "e2e-2";
  o.instance = "instance-e2e-2";
  o.scenario = Json::parse(R"({"replies": {"api/about": {"sequence": [
      {"drop": true}, {"status": 500, "body": "\"e2e-2\""}, {"json": {"version": "e2e-1"}}]}}})");
  h.startService(o);
  // A dead base address: the data folder's port file must win on every try.
  h.startShell({"http://127.0.0.1:1/", h.dataDir(), "e2e-2"});

  const auto about = pathStarts("/api/about");
  const auto ui = [](const Received& r) { return r.method == "GET" && r.path == "/"; };
  const auto tries = h.waitForCount(about, 5, seconds(30));
  ASSERT_GE(tries.size(), 5u) << "the wait gave up asking\n" << h.shellLog();
  for (const auto& r : tries) EXPECT_EQ(r.header("X-Launcher"), "1");
  EXPECT_TRUE(h.receivedMatching(ui).empty())
      << "the interface was loaded from a service that failed the version test";

  // Now the service answers as the launcher said it would.
  ASSERT_EQ(h.setScenario(Json::object()), "");
  ASSERT_TRUE(h.waitFor(ui, seconds(20))) << "the interface was never loaded";
  auto status = h.waitFor(pathStarts("/api/native/status?since=0"), seconds(20));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->header("X-Instance-Key"), "instance-e2e-2");
}

}  // namespace
}  // namespace orv::e2e
