// The WebKitGTK engine adapter against pages on two loopback origins.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "fakes/temp_dir.h"
#include "process_tree.h"
#include "shops/failure_page.h"
#include "util/url.h"
#include "web/webkit/webkit_engine.h"
#include "web/webkit/widget.h"
#include "web_support.h"

namespace orv {
namespace {

using test::evaluateAndWait;
using test::loadAndWait;
using test::LocalServer;
using test::Recorder;
using test::spinUntil;

void html(httplib::Response& res, const std::string& body) { res.set_content(body, "text/html; charset=utf-8"); }

// Origin A serves the pages; origin B the cross-origin frame.
class WebkitEngineTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::ensureGtk(); }

  void SetUp() override {
    b.server.Get("/inner", [](const httplib::Request&, httplib::Response& res) {
      html(res, "<!doctype html><title>inner-B</title><p>frame B</p>");
    });
    a.server.Get("/frames", [this](const httplib::Request&, httplib::Response& res) {
      html(res, "<!doctype html><title>outer-A</title><iframe src=\"" + b.url("/inner") + "\"></iframe>");
    });
    a.server.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      html(res, "<!doctype html><title>plain</title><p>plain</p>");
    });
    a.server.Get("/cookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "srv=from-server; Path=/; Max-Age=3600; HttpOnly; SameSite=Strict");
      html(res, "<!doctype html><title>cookie</title>");
    });
    a.server.Get("/links", [](const httplib::Request&, httplib::Response& res) {
      html(res,
           "<!doctype html><title>links</title><a id=app href=\"orvtest-app://open/x\">app</a>"
           "<a id=blank target=_blank href=\"/plain\">blank</a>");
    });
    a.server.Get("/file.csv", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Disposition", "ATTACHMENT; filename=\"report.csv\"");
      res.set_content("a,b\n1,2\n", "text/csv");
    });
    a.server.Get("/timers", [](const httplib::Request&, httplib::Response& res) {
      html(res,
           "<!doctype html><script>window.ticks=0;setInterval(function(){window.ticks++},20);</script>");
    });
  }

  std::shared_ptr<WebView> makeView(std::shared_ptr<Recorder> recorder, WebViewConfig config = {}) {
    if (!config.store) config.store = engine->nonPersistentStore();
    auto view = engine->createView(std::move(config), recorder);
    EXPECT_TRUE(view);
    return view;
  }

  LocalServer a, b;
  test::TempDir dir;
  std::shared_ptr<WebEngine> engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
};

Cookie cookie(std::string name, std::string domain) {
  Cookie c;
  c.name = std::move(name);
  c.value = "v-" + c.name;
  c.domain = std::move(domain);
  return c;
}

std::optional<Cookie> find(const std::vector<Cookie>& cookies, const std::string& name) {
  for (const auto& c : cookies)
    if (c.name == name) return c;
  return std::nullopt;
}

std::vector<Cookie> cookiesOf(WebStore& store) {
  std::optional<std::vector<Cookie>> got;
  store.allCookies([&](std::vector<Cookie> c) { got = std::move(c); });
  EXPECT_TRUE(spinUntil([&] { return got.has_value(); }));
  return got.value_or(std::vector<Cookie>{});
}

bool insert(WebStore& store, const Cookie& c) {
  std::optional<bool> ok;
  store.setCookie(c, [&](bool r) { ok = r; });
  EXPECT_TRUE(spinUntil([&] { return ok.has_value(); }));
  return ok.value_or(false);
}

TEST_F(WebkitEngineTest, CookiesKeepEveryAttributeAndTellTheirObservers) {
  auto store = engine->nonPersistentStore();
  int changes = 0;
  store->observeCookies([&] { ++changes; });

  const double inAnHour = static_cast<double>(g_get_real_time() / 1000000 + 3600);
  std::vector<Cookie> cases;
  {
    Cookie session = cookie("session", "shop.example.com");  // no expiry, no same-site given
    Cookie full = cookie("full", ".example.com");
    full.path = "/api";
    full.secure = true;
    full.httpOnly = true;
    full.expires = inAnHour;
    full.sameSite = "lax";
    Cookie strict = cookie("strict", "example.com");
    strict.sameSite = "Strict";  // read back in the engine's spelling
    strict.expires = inAnHour;
    cases = {session, full, strict};
  }
  for (const auto& c : cases) ASSERT_TRUE(insert(*store, c)) << c.name;

  const auto listed = cookiesOf(*store);
  ASSERT_EQ(listed.size(), cases.size());
  for (const auto& want : cases) {
    SCOPED_TRACE(want.name);
    auto got = find(listed, want.name);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value, want.value);
    EXPECT_EQ(got->domain, want.domain);
    EXPECT_EQ(got->path, want.path);
    EXPECT_EQ(got->secure, want.secure);
    EXPECT_EQ(got->httpOnly, want.httpOnly);
    ASSERT_EQ(got->expires.has_value(), want.expires.has_value());
    if (want.expires) {
      EXPECT_NEAR(*got->expires, *want.expires, 1.0);
    }
    // The engine always keeps a policy: a cookie given none reads back as "none".
    EXPECT_EQ(got->sameSite.value_or(""), !want.sameSite ? "none" : want.sameSite == "Strict" ? "strict" : *want.sameSite);
  }
  EXPECT_TRUE(spinUntil([&] { return changes > 0; })) << "the observer hears of insertions";

  // A cookie the server sets arrives with its attributes too.
  auto recorder = std::make_shared<Recorder>();
  WebViewConfig config;
  config.store = store;
  auto view = makeView(recorder, config);
  ASSERT_TRUE(loadAndWait(*view, *recorder, a.url("/cookie")));
  auto served = find(cookiesOf(*store), "srv");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->domain, "127.0.0.1");
  EXPECT_TRUE(served->httpOnly);
  EXPECT_EQ(served->sameSite.value_or(""), "strict");
  EXPECT_TRUE(served->expires.has_value());
}

// The second half of the restart test, run in a child process (a fresh network process too).
TEST_F(WebkitEngineTest, StoresAreFoundAgainAfterARestart) {
  const char* reuse = std::getenv("ORV_TEST_STORE_DIR");
  if (reuse) {
    auto again = makeWebkitEngine(std::string(reuse) + "/data", std::string(reuse) + "/cache");
    const auto own = cookiesOf(*again->store("shop-1"));
    const auto shared = cookiesOf(*again->defaultStore());
    EXPECT_TRUE(find(own, "own")) << "the identified store kept its cookie";
    EXPECT_FALSE(find(own, "shared"));
    EXPECT_TRUE(find(shared, "shared")) << "the default store kept its cookie";
    EXPECT_FALSE(find(shared, "own"));
    return;
  }

  EXPECT_EQ(engine->store("../escape"), nullptr);
  EXPECT_EQ(engine->store("default"), nullptr);
  auto own = engine->store("shop-1");
  ASSERT_TRUE(own);
  EXPECT_EQ(engine->store("shop-1"), own) << "one identifier, one store";
  Cookie ownCookie = cookie("own", "shop.example.com");
  ownCookie.expires = static_cast<double>(g_get_real_time() / 1000000 + 3600);
  Cookie sharedCookie = cookie("shared", "shop.example.com");
  sharedCookie.expires = ownCookie.expires;
  ASSERT_TRUE(insert(*own, ownCookie));
  ASSERT_TRUE(insert(*engine->defaultStore(), sharedCookie));
  EXPECT_FALSE(find(cookiesOf(*own), "shared")) << "stores keep their cookies apart";
  EXPECT_FALSE(find(cookiesOf(*engine->defaultStore()), "own"));
  engine.reset();

  test::rerunThisTestInAChild("ORV_TEST_STORE_DIR", dir.str());
}

TEST_F(WebkitEngineTest, ScriptsMessagesAndEvaluationReachTheCrossOriginFrame) {
  auto content = std::make_shared<UserContent>();
  std::vector<ScriptMessage> page, isolated;
  content->addHandler("orvtest", "", [&](const ScriptMessage& m) { page.push_back(m); });
  content->addHandler("orviso", "orv-test-world", [&](const ScriptMessage& m) { isolated.push_back(m); });
  content->addScript({"window.webkit.messageHandlers.orvtest.postMessage({where: 'start', title: document.title});",
                      InjectionTime::DocumentStart, false, ""});
  content->addScript({"window.webkit.messageHandlers.orvtest.postMessage({where: 'main-end'});",
                      InjectionTime::DocumentEnd, true, ""});
  content->addScript({"window.isoMark = 'iso:' + location.port;"
                      "window.webkit.messageHandlers.orviso.postMessage({where: 'iso'});",
                      InjectionTime::DocumentEnd, false, "orv-test-world"});
  auto recorder = std::make_shared<Recorder>();
  WebViewConfig config;
  config.content = content;
  auto view = makeView(recorder, config);
  ASSERT_TRUE(loadAndWait(*view, *recorder, a.url("/frames")));
  ASSERT_TRUE(spinUntil([&] { return page.size() >= 3 && isolated.size() >= 2; }));

  auto fromFrame = [](const std::vector<ScriptMessage>& list, bool main) -> std::vector<ScriptMessage> {
    std::vector<ScriptMessage> out;
    for (const auto& m : list)
      if (m.frame.mainFrame == main) out.push_back(m);
    return out;
  };
  const auto innerPage = fromFrame(page, false);
  ASSERT_EQ(innerPage.size(), 1u) << "the main-frame-only script stays out of the frame";
  EXPECT_EQ(innerPage[0].body["where"], "start");
  EXPECT_EQ(innerPage[0].frame.url, b.url("/inner"));
  EXPECT_TRUE(innerPage[0].frame.handle.valid());
  EXPECT_EQ(innerPage[0].view.lock(), view);
  EXPECT_EQ(fromFrame(page, true).size(), 2u);

  const auto innerIso = fromFrame(isolated, false);
  ASSERT_EQ(innerIso.size(), 1u);
  EXPECT_EQ(innerIso[0].frame.handle.world, "orv-test-world");

  // Evaluation in the chosen frame, in each world.
  auto inFrame = [&](const FrameHandle& frame, const std::string& script) {
    std::optional<ScriptResult> result;
    view->evaluateInFrame(frame, script, [&](ScriptResult r) { result = std::move(r); });
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); })) << script;
    return result.value_or(ScriptResult{});
  };
  auto r = inFrame(innerPage[0].frame.handle, "({title: document.title, iso: typeof window.isoMark})");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, (Json{{"title", "inner-B"}, {"iso", "undefined"}}));
  r = inFrame(innerIso[0].frame.handle, "[document.title, window.isoMark]");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, (Json{"inner-B", "iso:" + std::to_string(b.port())}));
  r = inFrame(innerIso[0].frame.handle, "Promise.resolve(41).then(function (n) { return n + 1; })");
  EXPECT_EQ(r.value, 42);
  r = inFrame(innerPage[0].frame.handle, "throw new Error('boom')");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("boom"), std::string::npos);
  r = inFrame(FrameHandle{"no-such-frame", ""}, "1");
  EXPECT_FALSE(r.ok);

  // The main frame, in both worlds.
  auto main = evaluateAndWait(*view, "({t: document.title, n: 1.5, list: [true, null]})");
  ASSERT_TRUE(main.ok) << main.error;
  EXPECT_EQ(main.value, (Json{{"t", "outer-A"}, {"n", 1.5}, {"list", {true, nullptr}}}));
  EXPECT_EQ(evaluateAndWait(*view, "window.isoMark", "orv-test-world").value, "iso:" + std::to_string(a.port()));
  EXPECT_TRUE(evaluateAndWait(*view, "undefined").value.is_null());
  EXPECT_FALSE(evaluateAndWait(*view, "nosuchname.x").ok);

  // Without the scripts, a new document posts nothing; the handlers stay.
  content->removeAllScripts();
  page.clear();
  ASSERT_TRUE(loadAndWait(*view, *recorder, a.url("/plain")));
  evaluateAndWait(*view, "window.webkit.messageHandlers.orvtest.postMessage('by hand')");
  ASSERT_TRUE(spinUntil([&] { return !page.empty(); }));
  EXPECT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].body, "by hand");
  EXPECT_TRUE(page[0].frame.mainFrame);
}

TEST_F(WebkitEngineTest, AFrameCannotAnswerAnEvaluationMeantForAnother) {
  auto content = std::make_shared<UserContent>();
  std::vector<ScriptMessage> page;
  content->addHandler("orvtest", "", [&](const ScriptMessage& m) { page.push_back(m); });
  content->addScript({"window.webkit.messageHandlers.orvtest.postMessage('here');", InjectionTime::DocumentStart,
                      false, ""});
  auto recorder = std::make_shared<Recorder>();
  WebViewConfig config;
  config.content = content;
  auto view = makeView(recorder, config);
  ASSERT_TRUE(loadAndWait(*view, *recorder, a.url("/frames")));
  ASSERT_TRUE(spinUntil([&] { return page.size() >= 2; }));
  FrameHandle inner;
  for (const auto& m : page)
    if (!m.frame.mainFrame) inner = m.frame.handle;
  ASSERT_TRUE(inner.valid());

  std::optional<ScriptResult> result;
  view->evaluateInFrame(inner, "new Promise(function (r) { setTimeout(function () { r(document.title); }, 1500); })",
                        [&](ScriptResult r) { result = std::move(r); });
  // Meanwhile the outer page takes a token of its own and answers every evaluation id it can guess.
  const auto forged = evaluateAndWait(*view,
      "var agent = window.webkit.messageHandlers.orvFrameAgent0;"
      "agent.postMessage({op: 'hello', main: true, url: 'x'}).then(function (token) {"
      "  for (var id = 0; id < 20; id++)"
      "    agent.postMessage({op: 'poll', token: token, done: {id: id, ok: true, json: '\"forged\"'}});"
      "}); 1");
  ASSERT_TRUE(forged.ok) << forged.error;
  ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(result->ok) << result->error;
  EXPECT_EQ(result->value, "inner-B") << "the answer comes from the frame that was asked";
}

TEST_F(WebkitEngineTest, TheUrlTypeReadsAddressesAsTheEngineWritesThem) {
  a.server.Get(R"(/odd/.*)", [](const httplib::Request&, httplib::Response& res) {
    html(res, "<!doctype html><title>odd</title>");
  });
  auto recorder = std::make_shared<Recorder>();
  auto view = makeView(recorder);
  for (const std::string tail : {"/odd/a|b^c?q=a|b{c}^`d", "/odd/{x}`y?'q'=\"<1>\"#f{`}|^",
                                 "/odd/%zz a?p=100% &b=\\", "/odd/x\\y/../z?登录=是", "/odd/%7e%41?%7e"}) {
    SCOPED_TRACE(tail);
    ASSERT_TRUE(loadAndWait(*view, *recorder, a.origin() + tail));
    const std::string reported = view->url();
    auto ours = Url::parse(a.origin() + tail);
    auto again = Url::parse(reported);
    ASSERT_TRUE(again) << reported;
    EXPECT_EQ(again->str(), reported) << "what the engine reports reads back unchanged";
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->str(), reported) << "what we would load is what the engine shows";
  }
}

TEST_F(WebkitEngineTest, PoliciesSeeTheNavigationAndCanCancelIt) {
  auto recorder = std::make_shared<Recorder>();
  recorder->onAction = [](const NavigationAction& a) {
    return a.url.rfind("orvtest-app:", 0) == 0 ? Policy::Cancel : Policy::Allow;
  };
  WebViewConfig config;
  config.applicationName = "Version/17.0 Safari/605.1.15";
  auto view = makeView(recorder, config);
  ASSERT_TRUE(loadAndWait(*view, *recorder, a.url("/links")));
  EXPECT_EQ(view->url(), a.url("/links"));
  EXPECT_TRUE(spinUntil([&] { return view->title() == "links"; }));
  ASSERT_FALSE(recorder->responses.empty());
  EXPECT_TRUE(recorder->responses.back().mainFrame);
  EXPECT_EQ(recorder->responses.back().mimeType, "text/html");
  EXPECT_TRUE(recorder->responses.back().header("content-type"));
  const auto ua = evaluateAndWait(*view, "navigator.userAgent").value.get<std::string>();
  // The application name stands where the engine names its browser: one browser, not two.
  EXPECT_TRUE(ua.ends_with(") Version/17.0 Safari/605.1.15")) << ua;
  EXPECT_EQ(ua.find("Safari/"), ua.rfind("Safari/")) << ua;
  EXPECT_EQ(ua.find("Version/"), ua.rfind("Version/")) << ua;

  recorder->actions.clear();
  evaluateAndWait(*view, "document.getElementById('app').click()");
  ASSERT_TRUE(spinUntil([&] { return !recorder->actions.empty(); }));
  EXPECT_EQ(recorder->actions[0].url, "orvtest-app://open/x");
  EXPECT_EQ(recorder->actions[0].type, NavigationType::LinkActivated);
  test::spinFor(0.3);
  EXPECT_EQ(view->url(), a.url("/links")) << "the cancelled link leaves the page alone";

  // A load that is replaced reports a cancelled provisional failure, never a plain one.
  recorder->errors.clear();
  view->load(a.url("/plain"));
  view->load(a.url("/links"));
  ASSERT_TRUE(spinUntil([&] { return view->url() == a.url("/links") && !view->isLoading(); }));
  for (const auto& e : recorder->errors) EXPECT_TRUE(e.cancelled) << e.message;

  view->setZoom(1.3);
  EXPECT_DOUBLE_EQ(view->zoom(), 1.3);
}

TEST_F(WebkitEngineTest, AFailedLoadShowsTheFailurePageUntilTheAddressOpens) {
  // A port nobody listens on, until the server comes up on it below.
  int port = 0;
  {
    LocalServer probe;
    port = probe.port();
  }
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/shop?a=1&b=2";
  auto content = std::make_shared<UserContent>();
  std::vector<std::string> posted;  // where the page's user script ran
  content->addHandler("orvtest", "", [&](const ScriptMessage& m) { posted.push_back(m.body.value("at", "")); });
  content->addScript({"window.webkit.messageHandlers.orvtest.postMessage({at: location.href});",
                      InjectionTime::DocumentEnd, false, ""});
  auto recorder = std::make_shared<Recorder>();
  recorder->onAction = [](const NavigationAction&) { return Policy::Allow; };
  WebViewConfig config;
  config.content = content;
  auto view = makeView(recorder, config);
  ASSERT_TRUE(loadAndWait(*view, *recorder, a.url("/plain")));

  auto failOnce = [&](const std::function<void()>& start) {
    recorder->events.clear();
    recorder->errors.clear();
    start();
    ASSERT_TRUE(spinUntil([&] { return !recorder->errors.empty(); }, 30.0));
    const WebError e = recorder->errors.back();
    const std::vector<std::string> failed{"started", "provisional-failed"};
    EXPECT_EQ(recorder->events, failed);
    EXPECT_FALSE(e.cancelled);
    EXPECT_EQ(e.problem, LoadProblem::Refused) << e.domain << " " << e.code << " " << e.message;
    EXPECT_EQ(e.url, address);
    view->showFailurePage(failurePageHtml(e.url, e), FailedLoad{e.url, e});
    ASSERT_TRUE(spinUntil([&] {
      auto text = evaluateAndWait(*view, "document.body ? document.body.innerText : ''");
      return text.ok && text.value.is_string() && text.value.get<std::string>().find("页面没有打开") != std::string::npos;
    }));
    test::spinFor(0.3);
    EXPECT_EQ(recorder->events, failed) << "the failure page's own load is not the owner's";
    EXPECT_EQ(view->url(), "") << "the view shows no page of any site";
    ASSERT_TRUE(view->failedLoad());
    EXPECT_EQ(view->failedLoad()->url, address);
    // The page's own address is no site's: scripts in it see about:blank and an opaque origin.
    EXPECT_EQ(evaluateAndWait(*view, "location.href").value, "about:blank");
    EXPECT_EQ(evaluateAndWait(*view, "self.origin").value, "null");
    const auto text = evaluateAndWait(*view, "document.body.innerText").value.get<std::string>();
    EXPECT_NE(text.find(address), std::string::npos) << text;
    EXPECT_NE(text.find(loadProblemText(e)), std::string::npos) << text;
  };

  failOnce([&] { view->load(address); });
  // Reloading the failure page asks for the failed address again (still closed).
  failOnce([&] { view->reload(); });
  // Page scripts that run in it report about:blank, never the failed address.
  for (const auto& at : posted) EXPECT_TRUE(at == a.url("/plain") || at == "about:blank") << at;

  // The server comes up; "重试" on the page opens the real page.
  httplib::Server server;
  server.Get("/shop", [](const httplib::Request&, httplib::Response& res) {
    html(res, "<!doctype html><title>shop</title><p>the real page</p>");
  });
  ASSERT_TRUE(server.bind_to_port("127.0.0.1", port));
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int finished = recorder->finished;
  evaluateAndWait(*view, "document.querySelector('a.retry').click()");
  const bool opened = spinUntil([&] { return recorder->finished > finished; }, 30.0);
  server.stop();
  serving.join();
  ASSERT_TRUE(opened);
  EXPECT_EQ(view->url(), address);
  EXPECT_FALSE(view->failedLoad());
  EXPECT_TRUE(spinUntil([&] { return view->title() == "shop"; }));
  ASSERT_FALSE(recorder->actions.empty());
  EXPECT_EQ(recorder->actions.back().url, address) << "the link went through the owner's navigation policy";
}

TEST_F(WebkitEngineTest, NewWindowRequestsCarryOnlyTheSizeThePageAskedFor) {
  auto recorder = std::make_shared<Recorder>();
  auto popupRecorder = std::make_shared<Recorder>();
  std::shared_ptr<WebView> popup;
  recorder->onCreate = [&](const WebViewConfig& config) {
    if (recorder->windowRequests.size() != 1) return std::shared_ptr<WebView>();
    popup = engine->createView(config, popupRecorder);
    return popup;
  };
  WebViewConfig config;
  config.javaScriptCanOpenWindowsAutomatically = true;
  auto view = makeView(recorder, config);
  ASSERT_TRUE(loadAndWait(*view, *recorder, a.url("/links")));

  evaluateAndWait(*view, "window.open('/plain', 'w1', 'width=420, height=640,left=10'); 0");
  ASSERT_TRUE(spinUntil([&] { return recorder->windowRequests.size() == 1; }));
  evaluateAndWait(*view, "window.open('/plain'); 0");
  ASSERT_TRUE(spinUntil([&] { return recorder->windowRequests.size() == 2; }));
  evaluateAndWait(*view, "document.getElementById('blank').click()");
  ASSERT_TRUE(spinUntil([&] { return recorder->windowRequests.size() == 3; }));

  const auto& [sized, sizedFeatures] = recorder->windowRequests[0];
  EXPECT_EQ(sized.url, a.url("/plain"));
  EXPECT_TRUE(sizedFeatures.fromScript);
  EXPECT_EQ(sizedFeatures.width, 420);
  EXPECT_EQ(sizedFeatures.height, 640);
  EXPECT_EQ(sizedFeatures.x, 10);
  const auto& plainFeatures = recorder->windowRequests[1].second;
  EXPECT_TRUE(plainFeatures.fromScript);
  EXPECT_FALSE(plainFeatures.width || plainFeatures.height);
  const auto& [link, linkFeatures] = recorder->windowRequests[2];
  EXPECT_EQ(link.type, NavigationType::LinkActivated);
  EXPECT_FALSE(linkFeatures.fromScript);
  EXPECT_FALSE(linkFeatures.width || linkFeatures.height);

  // The new view loads the request on the opener's store, and may close itself.
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->store(), view->store());
  ASSERT_TRUE(spinUntil([&] { return popupRecorder->finished > 0; }));
  EXPECT_EQ(popup->url(), a.url("/plain"));
  EXPECT_EQ(popupRecorder->readyToShowCount, 1);
  evaluateAndWait(*popup, "window.close()");
  EXPECT_TRUE(spinUntil([&] { return popupRecorder->closed == 1; }));
}

class SaveTo : public DownloadDelegate {
public:
  explicit SaveTo(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> decideDestination(Download&, const std::string& suggested,
                                               const NavigationResponse& response) override {
    suggestedName = suggested;
    responseUrl = response.url;
    return path_;
  }
  void downloadFinished(Download&) override { ++finished; }
  void downloadFailed(Download&, const WebError& e) override { failures.push_back(e); }
  std::string suggestedName, responseUrl;
  int finished = 0;
  std::vector<WebError> failures;

private:
  std::string path_;
};

TEST_F(WebkitEngineTest, AResponseTurnedIntoADownloadLandsWhereTheOwnerSaid) {
  auto recorder = std::make_shared<Recorder>();
  recorder->onResponse = [](const NavigationResponse& r) {
    auto disposition = r.header("Content-Disposition").value_or("");
    for (char& c : disposition) c = static_cast<char>(g_ascii_tolower(c));
    return disposition.find("attachment") != std::string::npos ? Policy::Download : Policy::Allow;
  };
  auto view = makeView(recorder);
  auto saver = std::make_shared<SaveTo>(dir.str() + "/saved.csv");
  recorder->downloadDelegate = saver;
  view->load(a.url("/file.csv"));
  ASSERT_TRUE(spinUntil([&] { return !recorder->downloads.empty(); }));
  EXPECT_EQ(recorder->downloads[0]->url(), a.url("/file.csv"));
  ASSERT_TRUE(spinUntil([&] { return saver->finished + static_cast<int>(saver->failures.size()) > 0; }));
  EXPECT_EQ(saver->finished, 1);
  EXPECT_EQ(saver->suggestedName, "report.csv");
  std::ifstream in(dir.str() + "/saved.csv");
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "a,b\n1,2\n");
  for (const auto& e : recorder->errors) EXPECT_TRUE(e.cancelled) << "a download is no failed load: " << e.message;
}

TEST_F(WebkitEngineTest, AHiddenViewKeepsItsTimersAtFullRate) {
  auto recorder = std::make_shared<Recorder>();
  WebViewConfig config;
  config.keepRunningWhenHidden = true;
  auto view = makeView(recorder, config);  // never put into a window
  ASSERT_NE(webViewWidget(*view), nullptr);
  ASSERT_TRUE(loadAndWait(*view, *recorder, a.url("/timers")));
  evaluateAndWait(*view, "window.ticks = 0");
  test::spinFor(2.0);
  const auto ticks = evaluateAndWait(*view, "window.ticks").value;
  // 20 ms timers for 2 s: about 100 at full rate, 2 or 3 when throttled to once a second.
  EXPECT_GT(ticks.get<int>(), 30);
}

TEST(WebkitProxy, StoresSendPlainHttpThroughTheProxyOfTheEnvironment) {
  test::ensureGtk();
  LocalServer proxy;
  std::vector<std::string> targets, hosts;
  std::mutex lock;
  proxy.server.set_error_handler([&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(lock);
    targets.push_back(req.target);
    hosts.push_back(req.get_header_value("Host"));
    res.status = 200;
    html(res, "<!doctype html><title>proxied</title>");
  });
  proxy.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(lock);
    targets.push_back(req.target);
    hosts.push_back(req.get_header_value("Host"));
    html(res, "<!doctype html><title>proxied</title>");
  });
  setenv("http_proxy", proxy.origin().c_str(), 1);
  setenv("no_proxy", "", 1);
  test::TempDir dir;
  auto engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
  auto store = engine->store("proxied");
  unsetenv("http_proxy");
  unsetenv("no_proxy");

  auto recorder = std::make_shared<Recorder>();
  WebViewConfig config;
  config.store = store;
  auto view = engine->createView(config, recorder);
  ASSERT_TRUE(loadAndWait(*view, *recorder, "http://fxg.jinritemai.com/"));
  EXPECT_TRUE(spinUntil([&] { return view->title() == "proxied"; })) << view->title();
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets[0], "http://fxg.jinritemai.com/") << "the proxy gets the absolute address";
  EXPECT_EQ(hosts[0], "fxg.jinritemai.com");
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

std::set<pid_t> newWebProcesses(const std::set<pid_t>& before) {
  std::set<pid_t> out;
  for (pid_t pid : bench::webProcesses(::getpid()))
    if (!before.count(pid)) out.insert(pid);
  return out;
}

// Views share a web process only when asked, only within one store and (the engine swaps
// processes on cross-site navigations) only for pages of one site; endProcess ends a process at
// once, but never while another view still lives in it.
TEST_F(WebkitEngineTest, ASharedWebProcessEndsWithItsLastView) {
  const std::set<pid_t> before = bench::webProcesses(::getpid());
  auto store = engine->nonPersistentStore();
  std::vector<std::shared_ptr<Recorder>> recs;
  auto view = [&](WebViewConfig config, const std::string& url) {
    recs.push_back(std::make_shared<Recorder>());
    auto v = makeView(recs.back(), std::move(config));
    EXPECT_TRUE(loadAndWait(*v, *recs.back(), url)) << url;
    return v;
  };
  auto added = [&](const std::set<pid_t>& known) {
    std::set<pid_t> out;
    for (pid_t pid : newWebProcesses(before))
      if (!known.count(pid)) out.insert(pid);
    return out;
  };
  WebViewConfig config;
  config.store = store;
  auto viewA = view(config, a.url("/plain"));
  const std::set<pid_t> shared = newWebProcesses(before);
  ASSERT_EQ(shared.size(), 1u);

  config.shareProcessWith = viewA;
  auto viewB = view(config, b.url("/inner"));  // the same site on another port
  EXPECT_TRUE(added(shared).empty()) << "B lives in A's process";
  auto viewC = view(config, "http://localhost:" + std::to_string(b.port()) + "/inner");
  const std::set<pid_t> ofC = added(shared);
  EXPECT_FALSE(ofC.empty()) << "another site: a process of its own";

  config.store = engine->nonPersistentStore();
  auto viewE = view(config, a.url("/plain"));
  EXPECT_FALSE(viewE->config().shareProcessWith.lock()) << "another store's view cannot take it in";

  viewA->endProcess();
  viewA.reset();
  test::spinFor(1.0);
  EXPECT_TRUE(bench::webProcesses(::getpid()).count(*shared.begin())) << "B still lives in A's process";
  EXPECT_EQ(evaluateAndWait(*viewB, "document.title").value, "inner-B");

  viewB->endProcess();
  viewC->endProcess();
  EXPECT_TRUE(spinUntil(
      [&] {
        const auto now = bench::webProcesses(::getpid());
        if (now.count(*shared.begin())) return false;
        for (pid_t pid : ofC)
          if (now.count(pid)) return false;
        return true;
      },
      10))
      << "the last view's endProcess ends the process at once";
  int crashes = 0;
  for (const auto& r : recs) crashes += r->crashes;
  EXPECT_EQ(crashes, 0) << "an ended process is no crash";
  // A page loaded again after its process was ended comes back.
  ASSERT_TRUE(loadAndWait(*viewB, *recs[1], b.url("/inner")));
  EXPECT_EQ(evaluateAndWait(*viewB, "document.title").value, "inner-B");
}

// A web view dropped without ending its process leaves none behind: the engine's browser caches
// would keep it for minutes, in case its site came back.
TEST_F(WebkitEngineTest, NoProcessIsKeptForPagesThatAreGone) {
  const std::set<pid_t> before = bench::webProcesses(::getpid());
  auto rec = std::make_shared<Recorder>();
  auto view = makeView(rec);
  ASSERT_TRUE(loadAndWait(*view, *rec, a.url("/plain")));
  const std::set<pid_t> first = newWebProcesses(before);
  ASSERT_EQ(first.size(), 1u);
  view.reset();
  EXPECT_TRUE(spinUntil([&] { return newWebProcesses(before).empty(); }, 15))
      << newWebProcesses(before).size() << " web processes are still there";

  // Nor is the process of a page left for another site kept for going back.
  view = makeView(rec);
  ASSERT_TRUE(loadAndWait(*view, *rec, a.url("/plain")));
  const std::set<pid_t> left = newWebProcesses(before);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(loadAndWait(*view, *rec, "http://localhost:" + std::to_string(b.port()) + "/inner"));
  EXPECT_TRUE(spinUntil([&] { return !bench::webProcesses(::getpid()).count(*left.begin()); }, 15))
      << "the first site's process is still there";
  EXPECT_EQ(evaluateAndWait(*view, "document.title").value, "inner-B");
}

// Killing a shared web process tells every view that lived in it.
TEST_F(WebkitEngineTest, EveryViewOfAKilledProcessHearsOfIt) {
  const std::set<pid_t> before = bench::webProcesses(::getpid());
  auto recA = std::make_shared<Recorder>(), recB = std::make_shared<Recorder>();
  WebViewConfig config;
  config.store = engine->nonPersistentStore();
  auto viewA = makeView(recA, config);
  ASSERT_TRUE(loadAndWait(*viewA, *recA, a.url("/plain")));
  config.shareProcessWith = viewA;
  auto viewB = makeView(recB, config);
  ASSERT_TRUE(loadAndWait(*viewB, *recB, a.url("/frames")));
  const std::set<pid_t> shared = newWebProcesses(before);
  ASSERT_EQ(shared.size(), 1u);
  ::kill(*shared.begin(), SIGKILL);
  EXPECT_TRUE(spinUntil([&] { return recA->crashes == 1 && recB->crashes == 1; }, 10));
  // A reload brings the page back in a new process.
  const int finished = recA->finished;
  viewA->reload();
  ASSERT_TRUE(spinUntil([&] { return recA->finished > finished; }, 15));
  EXPECT_EQ(evaluateAndWait(*viewA, "document.title").value, "plain");
}

}  // namespace
}  // namespace orv
