// The plain parts of the web-engine layer: window features, proxy variables, store
// identifiers, the user-content model, and the fake engine's contract.
#include <gtest/gtest.h>

#include <map>

#include "fakes/fake_web.h"
#include "fakes/virtual_scheduler.h"
#include "web/proxy_env.h"
#include "web/user_agent.h"
#include "web/window_features.h"

namespace orv {
namespace {

TEST(WindowFeatures, OnlyWhatThePageWroteCounts) {
  struct Case {
    const char* text;
    std::optional<int> width, height, x, y;
  };
  const Case cases[] = {
      {"width=420,height=640", 420, 640, std::nullopt, std::nullopt},
      {" WIDTH = 420 , innerHeight=640px", 420, 640, std::nullopt, std::nullopt},
      {"height=2000", std::nullopt, 2000, std::nullopt, std::nullopt},
      {"left=10,top=-5,width=abc", std::nullopt, std::nullopt, 10, -5},
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"noopener,resizable=yes", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const WindowFeatures f = parseWindowFeatures(c.text);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(f.x, c.x);
    EXPECT_EQ(f.y, c.y);
    EXPECT_TRUE(f.fromScript);
    EXPECT_EQ(f.text, c.text);
  }
}

TEST(UserAgent, TheApplicationNameReplacesTheEngineBrowserTokens) {
  const std::string name = "Version/17.0 Safari/605.1.15";
  const struct {
    std::string engine, expected;
  } cases[] = {
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15",
       "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) " + name},
      // An agent that names no browser only gains the name.
      {"Mozilla/5.0 (X11) AppleWebKit/605.1.15 (KHTML, like Gecko)",
       "Mozilla/5.0 (X11) AppleWebKit/605.1.15 (KHTML, like Gecko) " + name},
      // Tokens inside the agent, and a trailing space, are left as they are.
      {"A/1 Safari/2 (x) ", "A/1 Safari/2 (x) " + name},
      {"", name},
  };
  for (const auto& c : cases) EXPECT_EQ(userAgentWith(c.engine, name), c.expected) << c.engine;
  EXPECT_EQ(userAgentWith("A/1 Safari/2", ""), "A/1 Safari/2");
}

TEST(ProxyEnvironment, ReadsTheStandardVariables) {
  std::map<std::string, std::string> env{{"http_proxy", " http://127.0.0.1:3128 "},
                                         {"HTTPS_PROXY", "http://upper:1"},
                                         {"no_proxy", "localhost, .example.com,*.corp.cn,127.0.0.1,,"}};
  auto get = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  ProxyEnv p = proxyFromEnvironment(get);
  EXPECT_EQ(p.http, "http://127.0.0.1:3128");
  EXPECT_EQ(p.https, "http://upper:1") << "the upper-case form stands in for a missing lower-case one";
  EXPECT_EQ(p.ignoreHosts, (std::vector<std::string>{"localhost", "*.localhost", "example.com", "*.example.com",
                                                      "corp.cn", "*.corp.cn", "127.0.0.1"}));
  EXPECT_FALSE(p.noneAtAll);

  env = {{"no_proxy", "*"}};
  p = proxyFromEnvironment(get);
  EXPECT_FALSE(p.any());
  EXPECT_TRUE(p.noneAtAll);
}

TEST(StoreIdentifiers, OnlyNamesThatStayInsideTheStoresFolder) {
  for (const char* ok : {"5158A0C1-7A6B-4C35-9D0E-51A0C1A0C1A1", "shop-1", "a.b_c"})
    EXPECT_TRUE(validStoreIdentifier(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../x", "a/b", ".hidden", "default", "Default", "a b", "名字"})
    EXPECT_FALSE(validStoreIdentifier(bad)) << bad;
}

TEST(UserContent, OneHandlerPerNameAndEveryChangeIsTold) {
  UserContent content;
  int told = 0;
  const auto id = content.listen([&] { ++told; });
  EXPECT_TRUE(content.addHandler("orvpw", "", [](const ScriptMessage&) {}));
  EXPECT_FALSE(content.addHandler("orvpw", "vault", [](const ScriptMessage&) {})) << "a name is taken once";
  EXPECT_FALSE(content.addHandler("", "", [](const ScriptMessage&) {}));
  content.addScript({"1", InjectionTime::DocumentEnd, false, "vault"});
  content.removeAllScripts();
  content.removeHandler("orvpw");
  content.removeHandler("orvpw");  // gone already: nothing to tell
  EXPECT_EQ(told, 4);
  content.unlisten(id);
  content.addScript({"2", InjectionTime::DocumentStart, true, ""});
  EXPECT_EQ(told, 4);
  ASSERT_EQ(content.scripts().size(), 1u);
  EXPECT_TRUE(content.handlers().empty());
}

TEST(FakeWebEngine, ScriptedPagesAnswerThroughTheScheduler) {
  test::VirtualScheduler scheduler;
  test::FakeWebEngine engine(scheduler);
  struct Owner : WebViewDelegate {
    std::shared_ptr<WebView> made;
    WindowFeatures features;
    test::FakeWebEngine* engine = nullptr;
    std::shared_ptr<WebView> createWebView(WebView&, const WebViewConfig& config, const NavigationAction&,
                                           const WindowFeatures& f) override {
      features = f;
      made = engine->createView(config, {});
      return made;
    }
  };
  auto owner = std::make_shared<Owner>();
  owner->engine = &engine;
  WebViewConfig config;
  config.store = engine.store("shop-1");
  auto view = std::static_pointer_cast<test::FakeWebView>(engine.createView(config, owner));
  view->answers["document.title"] = ScriptResult{true, "订单", ""};

  std::optional<ScriptResult> got;
  view->evaluate("document.title", [&](ScriptResult r) { got = r; });
  EXPECT_FALSE(got) << "never inside the call";
  scheduler.runDue();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->value, "订单");

  std::vector<ScriptMessage> messages;
  view->content().addHandler("orvcap", "", [&](const ScriptMessage& m) { messages.push_back(m); });
  EXPECT_TRUE(view->deliver("orvcap", Json{{"url", "u"}}, FrameInfo{false, "https://x/", {"t1", ""}}));
  EXPECT_FALSE(view->deliver("nobody", 1));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].view.lock(), view);
  EXPECT_FALSE(messages[0].frame.mainFrame);

  WindowFeatures features;
  features.width = 420;
  auto popup = view->requestWindow(NavigationAction{"https://x/p"}, features);
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->store(), view->store()) << "a new window shares its opener's store";
  EXPECT_EQ(&popup->content(), &view->content());
  EXPECT_EQ(owner->features.width, 420);
}

}  // namespace
}  // namespace orv
