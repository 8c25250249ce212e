#include "service/service_link.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "fakes/fake_file_watcher.h"
#include "fakes/fake_http.h"
#include "service/endpoints.h"
#include "fakes/temp_dir.h"
#include "fakes/virtual_scheduler.h"

namespace orv::test {
namespace {

class ServiceLinkTest : public ::testing::Test {
protected:
  std::unique_ptr<ServiceLink> makeLink(std::string version = "", std::string dataDir = "*") {
    auto link = std::make_unique<ServiceLink>(scheduler, http, *Url::parse("http://127.0.0.1:8765/"),
                                              dataDir == "*" ? dir.str() : dataDir, version);
    link->setWaitHooks({.connected = [this](const Url& base) { loaded.push_back(base.str()); },
                        .timedOut = [this] { ++timeouts; }});
    return link;
  }

  TempDir dir;
  VirtualScheduler scheduler;
  FakeHttp http;
  std::vector<std::string> loaded;
  int timeouts = 0;
};

TEST_F(ServiceLinkTest, BaseURLFollowsThePortFileOnEveryUse) {
  auto link = makeLink();
  EXPECT_EQ(link->currentURL()->str(), "http://127.0.0.1:8765/");
  dir.write(".port", "9000\n");
  EXPECT_EQ(link->currentURL()->str(), "http://127.0.0.1:9000/");
  dir.write(".port", "  \n");
  EXPECT_EQ(link->currentURL()->str(), "http://127.0.0.1:8765/") << "an empty port file is no port";
  dir.write(".port", "\xff\xfe");
  EXPECT_EQ(link->currentURL()->str(), "http://127.0.0.1:8765/") << "not UTF-8: unreadable";
}

TEST_F(ServiceLinkTest, OnlyADecimalPortCountsAsAPortFile) {
  auto link = makeLink();
  const struct {
    const char* content;
    const char* base;
  } cases[] = {
      {" 1\r\n", "http://127.0.0.1:1/"},
      {"65535", "http://127.0.0.1:65535/"},
      {"09000", "http://127.0.0.1:9000/"},
      // Anything else would be pasted into the base URL: it is no port file.
      {"1@127.0.0.2:8080", "http://127.0.0.1:8765/"},
      {"9000/../evil", "http://127.0.0.1:8765/"},
      {"9000 9001", "http://127.0.0.1:8765/"},
      {"garbage", "http://127.0.0.1:8765/"},
      {"0", "http://127.0.0.1:8765/"},
      {"65536", "http://127.0.0.1:8765/"},
      {"000009000", "http://127.0.0.1:8765/"},
      {"-1", "http://127.0.0.1:8765/"},
      {"+80", "http://127.0.0.1:8765/"},
      {"９０００", "http://127.0.0.1:8765/"},
  };
  for (const auto& c : cases) {
    dir.write(".port", c.content);
    ASSERT_TRUE(link->currentURL()) << c.content;
    EXPECT_EQ(link->currentURL()->str(), c.base) << c.content;
  }
  dir.write(".port", "1@127.0.0.2:8080");
  link->request("api/native/log?msg=x");
  ASSERT_EQ(http.sent.size(), 1u);
  EXPECT_EQ(http.sent[0].request.url, "http://127.0.0.1:8765/api/native/log?msg=x");
}

TEST_F(ServiceLinkTest, AnInstanceKeyWithALineBreakIsRefusedWithOneLine) {
  auto link = makeLink();
  dir.write(".instance", "key-1\nkey-2\n");
  ::testing::internal::CaptureStderr();
  link->request("api/x");
  link->request("api/y");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(http.sent.size(), 2u);
  EXPECT_EQ(header(http.sent[0].request, "X-Instance-Key"), "");
  EXPECT_EQ(header(http.sent[1].request, "X-Instance-Key"), "");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("instance file"), std::string::npos) << err;
  EXPECT_EQ(err.find("key-1"), std::string::npos) << "the key itself is never written out";
  dir.write(".instance", "key-3\r");
  EXPECT_EQ(link->instanceKey(), "key-3") << "a trailing line break is trimmed, not refused";
}

TEST_F(ServiceLinkTest, InstanceKeyIsReadTrimmedOrEmpty) {
  auto link = makeLink();
  EXPECT_EQ(link->instanceKey(), "");
  dir.write(".instance", " key-1\n");
  EXPECT_EQ(link->instanceKey(), "key-1");
  std::filesystem::create_directory(dir.path() / "sub");
  EXPECT_EQ(makeLink("", (dir.path() / "sub" / ".instance").string())->instanceKey(), "")
      << "a data folder that is a file path reads nothing";
  EXPECT_EQ(makeLink("", "")->instanceKey(), "");
}

TEST_F(ServiceLinkTest, RequestHeadersWithAndWithoutBody) {
  dir.write(".port", "9000");
  dir.write(".instance", "k1");
  auto link = makeLink();
  link->request("api/native/log?msg=a%26b");
  link->request("api/native/caps", "POST", Json{{"os", "mac"}});
  ASSERT_EQ(http.sent.size(), 2u);

  const HttpRequest& get = http.sent[0].request;
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.url, "http://127.0.0.1:9000/api/native/log?msg=a%26b");
  EXPECT_EQ(get.timeoutSeconds, 30);
  EXPECT_EQ(header(get, "X-Instance-Key"), "k1");
  EXPECT_EQ(header(get, "X-Launcher"), "1");
  EXPECT_EQ(header(get, "Content-Type"), std::nullopt);
  EXPECT_FALSE(get.body);

  const HttpRequest& post = http.sent[1].request;
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(header(post, "Content-Type"), "application/json");
  EXPECT_EQ(header(post, "X-Launcher"), "1");
  EXPECT_EQ(post.body, R"({"os":"mac"})");
}

TEST_F(ServiceLinkTest, UnwritableBodyGoesWithoutBodyButKeepsTheHeader) {
  auto link = makeLink();
  link->request("api/x", "POST", Json{{"bad", std::string("\xff")}});
  ASSERT_EQ(http.sent.size(), 1u);
  EXPECT_EQ(header(http.sent[0].request, "Content-Type"), "application/json");
  EXPECT_FALSE(http.sent[0].request.body);
}

TEST_F(ServiceLinkTest, RequestRepliesOnlyWithObjects) {
  struct Case {
    int status;
    std::optional<std::string> body;
    bool object;
  } cases[] = {
      {200, R"({"ok":true})", true},
      {500, R"({"error":"boom"})", true},  // the status is not looked at
      {200, "[1,2]", false},
      {200, "\"text\"", false},
      {200, "", false},
      {200, "<html>", false},
      {0, std::nullopt, false},  // transport error or time-out
  };
  auto link = makeLink();
  for (const auto& c : cases) {
    std::optional<Reply> got;
    link->request("api/x", "GET", std::nullopt, [&](Reply r) { got = std::move(r); });
    EXPECT_FALSE(got) << "never inside the call when a target exists";
    http.answer(http.sent.size() - 1, c.status, c.body);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->has_value(), c.object) << c.body.value_or("(none)");
  }
}

TEST_F(ServiceLinkTest, RequestWithoutTargetAnswersNoneBeforeReturning) {
  auto link = makeLink();
  bool called = false;
  link->request("http://h:99999/api/x", "GET", std::nullopt, [&](Reply r) {
    called = true;
    EXPECT_FALSE(r);
  });
  EXPECT_TRUE(called);
  EXPECT_TRUE(http.sent.empty());
  link->request("http://h:99999/api/x");  // no completion: nothing to call, nothing sent
  EXPECT_TRUE(http.sent.empty());
}

TEST_F(ServiceLinkTest, WaitConnectsOnAboutWithTheQuotedVersion) {
  dir.write(".port", "9000");
  auto link = makeLink("1.2.3");
  link->waitForServer();
  ASSERT_EQ(http.sent.size(), 1u);
  const HttpRequest& about = http.sent[0].request;
  EXPECT_EQ(about.url, "http://127.0.0.1:9000/api/about");
  EXPECT_EQ(about.timeoutSeconds, 1.5);
  EXPECT_EQ(about.headers, (std::vector<std::pair<std::string, std::string>>{{"X-Launcher", "1"}}));

  http.answer(0, 200, R"({"version":"1.2.3"})");
  EXPECT_TRUE(link->connected());
  EXPECT_EQ(loaded, std::vector<std::string>{"http://127.0.0.1:9000/"});
  EXPECT_EQ(link->url().str(), "http://127.0.0.1:9000/") << "the base that answered is confirmed";

  std::filesystem::remove(dir.path() / ".port");
  EXPECT_EQ(link->currentURL()->str(), "http://127.0.0.1:9000/") << "last confirmed base";
  scheduler.advance(10);
  EXPECT_EQ(http.sent.size(), 1u) << "no polling once connected";
}

TEST_F(ServiceLinkTest, WaitRetriesFailuresEvery120ms) {
  auto link = makeLink("1.2.3");
  link->waitForServer();
  const std::pair<int, std::optional<std::string>> failures[] = {
      {200, R"({"version":"1.2.4"})"},  // another version
      {200, "version 1.2.3"},           // unquoted
      {500, R"({"version":"1.2.3"})"},  // not 200
      {0, std::nullopt},                // transport
  };
  for (const auto& [status, body] : failures) {
    const auto before = http.sent.size();
    http.answer(before - 1, status, body);
    EXPECT_FALSE(link->connected());
    scheduler.advance(0.11);
    EXPECT_EQ(http.sent.size(), before) << "not before 0.12 s";
    scheduler.advance(0.01);
    EXPECT_EQ(http.sent.size(), before + 1);
  }
  EXPECT_TRUE(loaded.empty());
}

TEST_F(ServiceLinkTest, EmptyVersionAcceptsAny200) {
  auto link = makeLink("");
  link->waitForServer();
  http.answer(0, 200, "anything");
  EXPECT_TRUE(link->connected());
}

TEST_F(ServiceLinkTest, AfterThe45sErrorTheWaitGoesOnEvery5sAndConnectsByItself) {
  auto link = makeLink("1.2.3");
  link->waitForServer();
  for (int i = 0; i < 2000 && timeouts == 0; ++i) {
    http.answerAll(200, R"({"version":"9"})");
    scheduler.advance(0.12);
  }
  EXPECT_EQ(timeouts, 1);
  EXPECT_TRUE(link->waitingSlowly());
  EXPECT_GT(scheduler.now() - link->waitStart(), 45);
  EXPECT_LT(scheduler.now() - link->waitStart(), 46.7) << "each step: the answer, then 0.12 s";

  // The error step itself still asks; then one step every 5 s, the error shown once.
  const auto atError = http.sent.size();
  http.answerAll(0, std::nullopt);
  scheduler.advance(4.9);
  EXPECT_EQ(http.sent.size(), atError);
  scheduler.advance(0.1);
  ASSERT_EQ(http.sent.size(), atError + 1);
  http.answerAll(200, R"({"version":"9"})");  // still another build: never taken
  scheduler.advance(5);
  ASSERT_EQ(http.sent.size(), atError + 2);
  EXPECT_EQ(timeouts, 1);
  EXPECT_TRUE(loaded.empty());

  http.answerAll(200, R"({"version":"1.2.3"})");
  EXPECT_TRUE(link->connected());
  EXPECT_FALSE(link->waitingSlowly());
  EXPECT_EQ(loaded, std::vector<std::string>{"http://127.0.0.1:8765/"});
  scheduler.advance(60);
  EXPECT_EQ(http.sent.size(), atError + 2) << "nothing is asked once connected";
}

// Whatever begins a wait (the retry button, showing the window, a lost service) ends the one
// before: its steps still scheduled do nothing, and its replies in flight are not looked at.
TEST_F(ServiceLinkTest, ANewWaitEndsTheOldOneAndItsLateRepliesDoNothing) {
  auto link = makeLink("1.2.3");
  link->waitForServer();
  for (int i = 0; i < 2000 && timeouts == 0; ++i) {
    http.answerAll(0, std::nullopt);
    scheduler.advance(0.12);
  }
  ASSERT_TRUE(link->waitingSlowly());
  http.answerAll(0, std::nullopt);  // the slow wait now sleeps its 5 s

  link->waitForServer();  // "重试" during the slow wait
  EXPECT_FALSE(link->waitingSlowly());
  const std::size_t first = http.sent.size() - 1;
  link->waitForServer();  // and at once again, with the first try still out
  const std::size_t second = http.sent.size() - 1;
  ASSERT_EQ(second, first + 1);

  // The ended wait's try answers well: nothing comes of it, and its wait schedules nothing.
  http.answer(first, 200, R"({"version":"1.2.3"})");
  EXPECT_FALSE(link->connected());
  EXPECT_TRUE(loaded.empty());
  // Only the running wait steps: one request every 0.12 s, the old slow step never comes.
  for (int i = 0; i < 50; ++i) {
    const auto before = http.sent.size();
    EXPECT_EQ(http.unanswered(), 1u) << "one request in flight at a time";
    http.answerAll(0, std::nullopt);
    scheduler.advance(0.12);
    EXPECT_EQ(http.sent.size(), before + 1);
  }
  EXPECT_EQ(timeouts, 1);
  http.answerAll(200, R"({"version":"1.2.3"})");
  EXPECT_TRUE(link->connected());
  EXPECT_EQ(loaded.size(), 1u);
}

TEST_F(ServiceLinkTest, WaitFollowsThePortFileAppearingAndDisappearing) {
  dir.write(".port", "oops");
  auto link = makeLink();
  link->waitForServer();
  ASSERT_EQ(http.sent.size(), 1u);
  EXPECT_EQ(http.sent[0].request.url, "http://127.0.0.1:8765/api/about") << "no port in it: no port file";

  dir.write(".port", "9100\n");
  http.fail(0);
  scheduler.advance(0.12);
  ASSERT_EQ(http.sent.size(), 2u);
  EXPECT_EQ(http.sent[1].request.url, "http://127.0.0.1:9100/api/about");

  std::filesystem::remove(dir.path() / ".port");
  http.fail(1);
  scheduler.advance(0.12);
  ASSERT_EQ(http.sent.size(), 3u);
  EXPECT_EQ(http.sent[2].request.url, "http://127.0.0.1:8765/api/about");
  http.answer(2, 200, "{}");
  EXPECT_EQ(loaded, std::vector<std::string>{"http://127.0.0.1:8765/"});
}

TEST_F(ServiceLinkTest, ThePortFileAppearingIsTriedAtOnceAndThePollStaysTheFallback) {
  FakeFileWatcher watcher;
  auto link = makeLink();
  link->setPortWatcher(&watcher);
  link->waitForServer();
  ASSERT_EQ(watcher.watched.size(), 1u);
  const std::string port = (dir.path() / ".port").string();
  EXPECT_EQ(watcher.watched[0]->path, port);
  http.fail(0);  // the chain now sleeps its 0.12 s

  // Written in two steps: each report tries at once, one try at a time, the last content wins.
  dir.write(".port", "9100");
  watcher.change(port);
  ASSERT_EQ(http.sent.size(), 2u) << "no waiting for the poll";
  EXPECT_EQ(http.sent[1].request.url, "http://127.0.0.1:9100/api/about");
  EXPECT_EQ(http.sent[1].request.timeoutSeconds, 1.5);
  dir.write(".port", "9200");
  watcher.change(port);
  watcher.change(port);
  EXPECT_EQ(http.sent.size(), 2u) << "one try in flight at a time";
  http.fail(1);
  ASSERT_EQ(http.sent.size(), 3u) << "the change seen meanwhile is tried next";
  EXPECT_EQ(http.sent[2].request.url, "http://127.0.0.1:9200/api/about");
  http.fail(2);
  EXPECT_EQ(http.sent.size(), 3u) << "a failed try schedules nothing of its own";

  scheduler.advance(0.12);  // the chain's own step
  ASSERT_EQ(http.sent.size(), 4u);
  watcher.change(port);
  ASSERT_EQ(http.sent.size(), 5u);
  http.answer(4, 200, "{}");
  EXPECT_EQ(loaded, std::vector<std::string>{"http://127.0.0.1:9200/"});
  http.answer(3, 200, "{}");
  EXPECT_EQ(loaded.size(), 1u) << "the UI is loaded once";
  watcher.change(port);
  scheduler.advance(5);
  EXPECT_EQ(http.sent.size(), 5u) << "nothing is tried once connected";

  link->waitForServer();  // a later wait keeps the one watch
  EXPECT_EQ(watcher.watched.size(), 1u);
  EXPECT_FALSE(watcher.watched[0]->ended);
}

TEST_F(ServiceLinkTest, ThePortFileWakesTheSlowWaitToo) {
  FakeFileWatcher watcher;
  auto link = makeLink("1.2.3");
  link->setPortWatcher(&watcher);
  link->waitForServer();
  for (int i = 0; i < 2000 && timeouts == 0; ++i) {
    http.answerAll(0, std::nullopt);
    scheduler.advance(0.12);
  }
  ASSERT_EQ(timeouts, 1);
  http.answerAll(0, std::nullopt);
  // The service came back on another port: the slow wait takes it without waiting its 5 s.
  const auto sent = http.sent.size();
  dir.write(".port", "9100");
  watcher.change((dir.path() / ".port").string());
  ASSERT_EQ(http.sent.size(), sent + 1);
  EXPECT_EQ(http.sent.back().request.url, "http://127.0.0.1:9100/api/about");
  http.answerAll(200, R"({"version":"1.2.3"})");
  EXPECT_EQ(loaded, std::vector<std::string>{"http://127.0.0.1:9100/"});

  // Without a data folder or a watch there is nothing to watch, and the poll goes on alone.
  FakeFileWatcher refusing;
  refusing.refuse = true;
  for (auto [w, dataDir] : {std::pair{&watcher, std::string()}, std::pair{&refusing, std::string("*")}}) {
    auto other = makeLink("", dataDir);
    const auto before = w->watched.size();
    other->setPortWatcher(w);
    other->waitForServer();
    EXPECT_EQ(w->watched.size(), before);
    http.answerAll(0, std::nullopt);
    const auto now = http.sent.size();
    scheduler.advance(0.12);
    EXPECT_EQ(http.sent.size(), now + 1);
    other.reset();
  }
}

TEST_F(ServiceLinkTest, HeartbeatCarriesNoHeadersAndChangesNothing) {
  dir.write(".instance", "k");
  auto link = makeLink();
  link->heartbeat();
  ASSERT_EQ(http.sent.size(), 1u);
  EXPECT_EQ(http.sent[0].request.url, "http://127.0.0.1:8765/api/ping");
  EXPECT_EQ(http.sent[0].request.timeoutSeconds, 3);
  EXPECT_TRUE(http.sent[0].request.headers.empty());
  http.answer(0, 200, "{}");
  EXPECT_FALSE(link->connected()) << "only the wait connects";

  dir.write(".port", "bad port");
  link->heartbeat();
  ASSERT_EQ(http.sent.size(), 2u);
  EXPECT_EQ(http.sent[1].request.url, "http://127.0.0.1:8765/api/ping") << "no port in it: no port file";
}

// Connected, then the service goes: the heartbeat (every 25 s) and the status poll (every 10 s)
// fail. Timed from the first failure of either, 30 s with both failing make it lost.
class LostServiceTest : public ServiceLinkTest {
protected:
  void SetUp() override {
    link = makeLink();
    link->setWaitHooks({.connected = [this](const Url& base) { loaded.push_back(base.str()); },
                        .timedOut = [this] { ++timeouts; },
                        .lost = [this](bool connectionLost) {
                          lostCalls.push_back(connectionLost);
                          // The hook runs before the new wait: the UI is still "up" here.
                          connectedInHook.push_back(link->connected());
                        }});
    link->waitForServer();
    http.answer(0, 200, "{}");
    ASSERT_TRUE(link->connected());
  }
  // Runs the probes as the delegate's timers do, for `seconds`, failing every one of them.
  void probesFail(double seconds) {
    for (double t = 0; t < seconds; t += 1) {
      const auto at = static_cast<long>(std::lround(scheduler.now()));
      if (at % 25 == 0) link->heartbeat();
      if (at % 10 == 0) link->statusPoll(0, [](Json) {});
      // Indices, not pointers: a failure may start a wait, which sends more.
      std::vector<std::size_t> probes;
      for (std::size_t i = 0; i < http.sent.size(); ++i)
        if (!http.sent[i].answered && http.sent[i].request.url.find("/api/about") == std::string::npos)
          probes.push_back(i);
      for (std::size_t i : probes) http.fail(i);
      scheduler.advance(1);
    }
  }
  std::size_t aboutCount() { return http.to("/api/about").size(); }

  std::unique_ptr<ServiceLink> link;
  std::vector<bool> lostCalls;
  std::vector<bool> connectedInHook;
};

TEST_F(LostServiceTest, BothProbesFailingFor30sStartANewWaitThatBringsTheUIBack) {
  // Clock at 1000: status fails at 1000, heartbeat at 1000; lost at the first failure 30 s on.
  probesFail(30);
  EXPECT_TRUE(lostCalls.empty()) << "not before 30 s";
  EXPECT_TRUE(link->connected());
  probesFail(1);
  ASSERT_EQ(lostCalls, std::vector<bool>{true});
  EXPECT_EQ(connectedInHook, std::vector<bool>{true});
  EXPECT_FALSE(link->connected());
  EXPECT_TRUE(link->lost());
  EXPECT_EQ(aboutCount(), 2u) << "the new wait asks at once";
  EXPECT_EQ(link->waitStart() + 1, scheduler.now()) << "with a fresh deadline";

  // Still down: no second lost report, and the wait keeps its own pace.
  probesFail(20);
  EXPECT_EQ(lostCalls.size(), 1u);
  EXPECT_FALSE(link->connected());
  http.answerAll(200, "{}");
  EXPECT_TRUE(link->connected());
  EXPECT_EQ(loaded.size(), 2u) << "the UI is loaded again by itself";
  EXPECT_FALSE(link->lost());

  // A second loss later is noticed again, from a fresh streak: failures from 1060 on, lost at
  // the status poll of 1090.
  probesFail(39);
  EXPECT_EQ(lostCalls.size(), 1u);
  probesFail(1);
  EXPECT_EQ(lostCalls.size(), 2u);
}

TEST_F(LostServiceTest, AnAnswerOfEitherProbeEndsTheStreak) {
  probesFail(25);
  // The status answers (even one that is not applied), the heartbeat does not.
  link->statusPoll(0, [](Json) {});
  http.answer(http.sent.size() - 1, 200, "[]");
  // Without the answer it would be lost at 1030; the new streak begins with the heartbeat's
  // failure at 1025 and ends in a loss at the status poll of 1060.
  probesFail(29);
  EXPECT_TRUE(lostCalls.empty()) << "the streak began again after the answer";
  probesFail(7);
  EXPECT_EQ(lostCalls.size(), 1u);
}

TEST_F(LostServiceTest, OneProbeFailingAloneOrRefusalsNeverLoseTheService) {
  // The status is refused (a 403 for a stale key) while the heartbeat answers.
  for (int i = 0; i < 12; ++i) {
    link->statusPoll(0, [](Json) {});
    http.answer(http.sent.size() - 1, 403, "{}");
    if (i % 3 == 0) {
      link->heartbeat();
      http.answer(http.sent.size() - 1, 200, "pong");
    }
    scheduler.advance(10);
  }
  // The heartbeat fails alone: the status keeps answering.
  for (int i = 0; i < 6; ++i) {
    link->heartbeat();
    http.fail(http.sent.size() - 1);
    link->statusPoll(0, [](Json) {});
    http.answer(http.sent.size() - 1, 200, "{}");
    scheduler.advance(25);
  }
  EXPECT_TRUE(lostCalls.empty());
  EXPECT_TRUE(link->connected());
  // Both refused (a service without the ping and with a stale key): it is there all the same,
  // and the interface must not be reloaded every half minute for it.
  for (int i = 0; i < 12; ++i) {
    link->heartbeat();
    http.answer(http.sent.size() - 1, 404, "");
    link->statusPoll(0, [](Json) {});
    http.answer(http.sent.size() - 1, 403, "{}");
    scheduler.advance(10);
  }
  EXPECT_TRUE(lostCalls.empty());
  EXPECT_TRUE(link->connected());
}

TEST_F(LostServiceTest, WhileNoUIIsUpALostServiceIsOnlyReported) {
  link->waitForServer();  // say, the window asked again and the service is slow to answer
  const auto abouts = aboutCount();
  probesFail(31);
  EXPECT_EQ(lostCalls, std::vector<bool>{false});
  // Its own wait goes on (its try still out); no second wait was started.
  EXPECT_EQ(aboutCount(), abouts);
  EXPECT_EQ(link->waitStart() + 31, scheduler.now());
}

TEST_F(ServiceLinkTest, StatusPollAppliesOnly200Objects) {
  dir.write(".instance", "k");
  auto link = makeLink();
  std::vector<Json> applied;
  auto poll = [&] { link->statusPoll(42, [&](Json doc) { applied.push_back(doc); }); };
  poll();
  const HttpRequest& req = http.sent[0].request;
  EXPECT_EQ(req.url, "http://127.0.0.1:8765/api/native/status?since=42");
  EXPECT_EQ(req.timeoutSeconds, 4);
  EXPECT_EQ(header(req, "X-Instance-Key"), "k");
  EXPECT_EQ(header(req, "X-Launcher"), "1");
  http.answer(0, 200, R"({"unread":3})");
  poll();
  http.answer(1, 500, R"({"unread":4})");
  poll();
  http.answer(2, 200, "[]");
  poll();
  http.fail(3);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0]["unread"], 3);
}

TEST_F(ServiceLinkTest, DataFilesThatAreNoFilesReadAsAbsentWithoutBlocking) {
  auto link = makeLink();
  namespace fs = std::filesystem;
  const auto port = dir.path() / ".port", instance = dir.path() / ".instance";
  // A folder, a FIFO with no writer (opening it plainly would wait forever) and a huge file.
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"huge", [](const fs::path& p) { std::ofstream(p) << std::string(2u << 20, ' ') << "9000"; }},
  };
  for (const auto& [name, make] : cases) {
    make(port);
    make(instance);
    EXPECT_EQ(link->currentURL()->str(), "http://127.0.0.1:8765/") << name;
    EXPECT_EQ(link->instanceKey(), "") << name;
    fs::remove_all(port);
    fs::remove_all(instance);
  }
}

TEST_F(ServiceLinkTest, RepliesOverTheirSizeOrDepthCountAsNone) {
  auto link = makeLink();
  // A JSON object of exactly `size` bytes.
  auto objectOf = [](std::size_t size) { return "{\"p\":\"" + std::string(size - 8, 'x') + "\"}"; };
  ASSERT_EQ(objectOf(100).size(), 100u);
  std::vector<Reply> replies;
  std::vector<Json> applied;
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  for (const std::string& body : {objectOf(ServiceLink::replyLimit), objectOf(ServiceLink::replyLimit + 1), deep}) {
    link->request(endpoints::crawlStep, "POST", Json::object(), [&](Reply r) { replies.push_back(std::move(r)); });
    link->statusPoll(0, [&](Json doc) { applied.push_back(std::move(doc)); });
    http.answer(http.sent.size() - 2, 200, body);
    http.answer(http.sent.size() - 1, 200, body);
  }
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_TRUE(replies[0]) << "a reply at the limit is taken";
  EXPECT_FALSE(replies[1]);
  EXPECT_FALSE(replies[2]);
  EXPECT_EQ(applied.size(), 1u);
  for (const auto& s : http.sent) EXPECT_LE(s.request.maxBodyBytes, 4u << 20) << s.request.url;

  testing::internal::CaptureStderr();
  link->request(endpoints::monitorPlan);
  http.answer(http.sent.size() - 1, 200, objectOf(ServiceLink::replyLimit + 1));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("service reply refused"), std::string::npos) << log;
  EXPECT_NE(log.find("/api/native/monitor/plan"), std::string::npos) << log;
}

}  // namespace
}  // namespace orv::test
