// The main window's own page scripts in the real engine: the splash page and the route script.
#include <gtest/gtest.h>

#include "app/main_view.h"
#include "app/splash_page.h"
#include "fakes/temp_dir.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

namespace orv {
namespace {

using test::evaluateAndWait;
using test::Recorder;
using test::spinUntil;

class AppPagesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::ensureGtk(); }

  void SetUp() override {
    content->addHandler(bridgeHandlerName, "", [this](const ScriptMessage& m) { posted.push_back(m.body); });
    WebViewConfig config;
    config.store = engine->nonPersistentStore();
    config.content = content;
    view = engine->createView(std::move(config), recorder);
    ASSERT_TRUE(view);
  }

  bool show(const std::string& html, const std::string& base) {
    const int before = recorder->finished;
    view->loadHtml(html, base);
    return spinUntil([&] { return recorder->finished > before; });
  }

  Json read(const std::string& script) {
    const ScriptResult r = evaluateAndWait(*view, script);
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }

  test::TempDir dir;
  std::shared_ptr<WebEngine> engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
  std::shared_ptr<UserContent> content = std::make_shared<UserContent>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<WebView> view;
  std::vector<Json> posted;
};

constexpr const char* pageFacts =
    "({name: document.querySelector('h1').textContent, status: document.querySelector('p').textContent,"
    " track: document.querySelectorAll('.col > .track > .run').length,"
    " buttons: Array.from(document.querySelectorAll('button'), function (b) { return b.textContent; }),"
    " injected: document.querySelectorAll('img[src=x]').length + (window.hit ? 1 : 0)})";

TEST_F(AppPagesTest, SplashPageShowsTheStatusAsTextAndRetriesOnlyInItsErrorForm) {
  ASSERT_TRUE(show(splashPage("正在启动…", false), "file:///nonexistent/"));
  EXPECT_EQ(read(pageFacts), (Json{{"name", "智能Orvane"},
                                   {"status", "正在启动…"},
                                   {"track", 1},
                                   {"buttons", Json::array()},
                                   {"injected", 0}}));

  const std::string hostile = "</script><img src=x onerror=\"window.hit=1\"><script>window.hit=1</script> & \"'";
  ASSERT_TRUE(show(splashPage(hostile, true), "file:///nonexistent/"));
  EXPECT_EQ(read(pageFacts), (Json{{"name", "智能Orvane"},
                                   {"status", hostile},
                                   {"track", 0},
                                   {"buttons", Json::array({"重试"})},
                                   {"injected", 0}}));
  EXPECT_TRUE(posted.empty());
  read("document.querySelector('button').click(); 0");
  ASSERT_TRUE(spinUntil([&] { return !posted.empty(); }));
  EXPECT_EQ(posted, (std::vector<Json>{Json{{"action", "retry"}}}));
}

TEST_F(AppPagesTest, RouteScriptSetsExactlyTheRoute) {
  test::LocalServer ui;
  ui.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>ui</title>", "text/html; charset=utf-8");
  });
  ASSERT_TRUE(test::loadAndWait(*view, *recorder, ui.url("/")));
  for (const std::string route :
       {"#/orders", "#/x';window.hit=1;'", "#/a\"+(window.hit=1)+\"", "#/订单/</script>"}) {
    SCOPED_TRACE(route);
    auto script = routeScript(route);
    ASSERT_TRUE(script);
    read(*script);
    EXPECT_EQ(read("decodeURIComponent(location.hash)"), route);
  }
  EXPECT_EQ(read("window.hit === undefined"), true);
}

}  // namespace
}  // namespace orv
