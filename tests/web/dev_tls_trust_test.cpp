// The engine's development certificate option against the stand-in service's https for the
// platforms' host names: trusted for the names it is given, with Secure cookies end to end, and
// not trusted at all without the option.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

extern char** environ;

namespace orv {
namespace {

using test::evaluateAndWait;
using test::loadAndWait;
using test::Recorder;
using test::spinUntil;

// The stand-in service on a free port, stopped by its process id.
class StandIn {
public:
  explicit StandIn(const std::string& dir) : dir_(dir) {
    std::vector<std::string> args{ORV_DEVSERVICE_BIN, "--data", dir};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 500 && pid_ > 0 && port_ == 0; ++i) {
      std::ifstream in(dir + "/.port");
      if (!(in >> port_)) port_ = 0;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~StandIn() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  int port() const { return port_; }
  std::string certificate() const { return dir_ + "/.tls-cert.pem"; }
  std::string proxy() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

class DevTlsTrustTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::ensureGtk(); }

  void SetUp() override {
    ASSERT_GT(service.port(), 0) << "the stand-in service did not start";
    // The proxy is read when a store is made.
    env.set("http_proxy", service.proxy().c_str());
    env.set("https_proxy", service.proxy().c_str());
    env.set("no_proxy", "127.0.0.1,localhost");
  }

  std::shared_ptr<WebEngine> engine(DevTlsTrust trust) {
    return makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache", std::move(trust));
  }

  test::TempDir dir;
  StandIn service{dir.str()};
  test::ScopedEnv env;
};

TEST_F(DevTlsTrustTest, TrustsTheStandInsCertificateForTheGivenPlatformNamesOnly) {
  auto web = engine({service.certificate(), {"jinritemai.com"}});
  auto recorder = std::make_shared<Recorder>();
  WebViewConfig config;
  config.store = web->defaultStore();
  auto view = web->createView(config, recorder);
  ASSERT_TRUE(view);

  // No session yet: the back office sends the browser to its login page, over https throughout.
  ASSERT_TRUE(loadAndWait(*view, *recorder, "https://fxg.jinritemai.com/ffa/mshop/homepage/index"));
  EXPECT_TRUE(recorder->errors.empty()) << recorder->errors[0].message;
  EXPECT_EQ(view->url().rfind("https://fxg.jinritemai.com/login/common?redirect=", 0), 0u) << view->url();
  EXPECT_TRUE(spinUntil([&] { return view->title().find("登录") != std::string::npos; })) << view->title();

  // Logging in there comes back to the back office with the session cookies in the store.
  const int before = recorder->finished;
  ASSERT_TRUE(evaluateAndWait(*view, "document.getElementById('login-form').submit(); true").ok);
  ASSERT_TRUE(spinUntil([&] { return recorder->finished > before && !view->isLoading(); }));
  EXPECT_EQ(view->url(), "https://fxg.jinritemai.com/ffa/mshop/homepage/index");
  std::optional<std::vector<Cookie>> cookies;
  config.store->allCookies([&](std::vector<Cookie> c) { cookies = std::move(c); });
  ASSERT_TRUE(spinUntil([&] { return cookies.has_value(); }));
  const Cookie* session = nullptr;
  for (const auto& c : *cookies)
    if (c.name == "sessionid") session = &c;
  ASSERT_TRUE(session) << "the Secure session cookie was not kept";
  EXPECT_EQ(session->domain, ".jinritemai.com");
  EXPECT_TRUE(session->secure);
  EXPECT_TRUE(session->httpOnly);
  EXPECT_TRUE(session->expires.has_value());

  // A platform name the option was not given for stays untrusted, in any store.
  auto other = std::make_shared<Recorder>();
  WebViewConfig otherConfig;
  otherConfig.store = web->nonPersistentStore();
  auto otherView = web->createView(otherConfig, other);
  otherView->load("https://myseller.taobao.com/home.htm");
  ASSERT_TRUE(spinUntil([&] { return !other->errors.empty(); }));
  EXPECT_NE(other->errors[0].message.find("ertificate"), std::string::npos) << other->errors[0].message;
  EXPECT_EQ(other->finished, 0);
}

TEST_F(DevTlsTrustTest, WithoutTheOptionTheCertificateIsNotTrusted) {
  // Nor when the option names something that is not a certificate file: nothing, a folder, a
  // FIFO (which must not stall the engine), a certificate for other names.
  const std::string fifo = dir.str() + "/fifo.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const DevTlsTrust& trust : {DevTlsTrust{}, DevTlsTrust{dir.str() + "/missing.pem", {"jinritemai.com"}},
                                   DevTlsTrust{dir.str(), {"jinritemai.com"}}, DevTlsTrust{fifo, {"jinritemai.com"}},
                                   DevTlsTrust{service.certificate(), {"example.com"}}}) {
    auto web = engine(trust);
    auto recorder = std::make_shared<Recorder>();
    WebViewConfig config;
    config.store = web->nonPersistentStore();
    auto view = web->createView(config, recorder);
    view->load("https://fxg.jinritemai.com/ffa/mshop/homepage/index");
    ASSERT_TRUE(spinUntil([&] { return !recorder->errors.empty(); })) << trust.certFile;
    EXPECT_NE(recorder->errors[0].message.find("ertificate"), std::string::npos) << recorder->errors[0].message;
    EXPECT_EQ(recorder->finished, 0) << trust.certFile;
  }
}

}  // namespace
}  // namespace orv
