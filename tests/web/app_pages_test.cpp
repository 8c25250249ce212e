// The main window's own parts on the real toolkit and engine: the splash and the route script.
#include <gtest/gtest.h>

#include "app/main_view.h"
#include "app/gtk/gtk_splash.h"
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

// The widgets below `root` of type `type`, in tree order.
std::vector<GtkWidget*> descendants(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> found;
  for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(child, type)) found.push_back(child);
    for (GtkWidget* w : descendants(child, type)) found.push_back(w);
  }
  return found;
}

TEST_F(AppPagesTest, SplashDrawsTheStatusAsPlainTextAndRetriesOnlyInItsErrorForm) {
  int retries = 0;
  GtkSplash splash([&] { ++retries; });
  splash.draw(splashView("正在启动…", false));
  const auto labels = descendants(splash.widget(), GTK_TYPE_LABEL);
  const auto buttons = descendants(splash.widget(), GTK_TYPE_BUTTON);
  const auto bars = descendants(splash.widget(), GTK_TYPE_DRAWING_AREA);
  ASSERT_GE(labels.size(), 2u);
  ASSERT_EQ(buttons.size(), 1u);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(labels[0])), "智能Orvane");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(labels[1])), "正在启动…");
  EXPECT_TRUE(gtk_widget_get_visible(bars[0]));
  EXPECT_FALSE(gtk_widget_get_visible(buttons[0]));

  // Markup in a status is shown as it is written.
  const std::string hostile = "<b>粗</b> &amp; <span foreground='red'>x</span> \"'";
  splash.draw(splashView(hostile, true));
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(labels[1])), hostile);
  EXPECT_FALSE(gtk_widget_get_visible(bars[0]));
  ASSERT_TRUE(gtk_widget_get_visible(buttons[0]));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[0])), "重试");
  EXPECT_EQ(retries, 0);
  g_signal_emit_by_name(buttons[0], "clicked");
  EXPECT_EQ(retries, 1);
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
