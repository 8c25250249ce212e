// The login-check script in the real engine, in a 1280 x 860 window as the shop tabs are laid
// out: the header texts of the top right, the login words and the size rule, and text that must
// still come back as valid JSON.
#include <gtest/gtest.h>

#include <string>

#include "fakes/temp_dir.h"
#include "shops/gtk/probe_window.h"
#include "web/page_scripts.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

namespace orv::test {
namespace {

// Where the shell runs the check: a world of its own.
constexpr const char* world = "orvlogin";

class LoginCheck : public ::testing::Test {
protected:
  void SetUp() override {
    ensureGtk();
    engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
    recorder = std::make_shared<Recorder>();
    WebViewConfig config;
    config.keepRunningWhenHidden = true;
    view = engine->createView(config, recorder);
    ASSERT_TRUE(view);
    window = hostProbeWindow(*view);
    ASSERT_TRUE(window);
  }
  void TearDown() override { window.reset(); }

  // Loads `html` and answers what the check made of it.
  Json check(const std::string& html) {
    const int before = recorder->finished;
    view->loadHtml(html, "http://shop.example.com/home");
    if (!spinUntil([&] { return recorder->finished > before; })) return "load timed out";
    const ScriptResult result = evaluateAndWait(*view, scriptCall(pageScript("login_check.js"), Json::array()), world);
    if (!result.ok || !result.value.is_string()) return "no text: " + result.error;
    return parseObject(result.value.get<std::string>()).value_or(Json("not an object"));
  }

  TempDir dir;
  std::shared_ptr<WebEngine> engine;
  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<WebView> view;
  std::shared_ptr<void> window;
};

TEST_F(LoginCheck, HeaderTextsAreTheShortOnesInTheTopRight) {
  // 0.45 of 1280 is 576: a box must start right of it, above 110 and have a size.
  const Json seen = check(R"html(<!doctype html><meta charset="utf-8">
<style>body{margin:0} s{position:absolute;text-decoration:none;width:80px;height:20px;display:block}</style>
<body>
<s style="left:1000px;top:20px">  店铺名
</s>
<s style="left:1100.4px;top:20.6px">退出</s>
<s style="left:577px;top:109px">边上</s>
<s style="left:576px;top:30px">正好一半</s>
<s style="left:10px;top:20px">左边菜单</s>
<s style="left:900px;top:110px">下面</s>
<s style="left:900px;top:-5px">上面</s>
<s style="left:900px;top:40px;width:0">没宽度</s>
<s style="left:900px;top:40px;display:none">藏起来</s>
<s style="left:900px;top:60px">   </s>
<s style="left:700px;top:60px">0123456789012345678901234567890123456789X</s>
<s style="left:700px;top:80px">0123456789012345678901234567890123456789</s>
</body>)html");
  ASSERT_TRUE(seen.is_object()) << seen.dump();
  EXPECT_EQ(seen["hdr"], Json::parse(R"([[1000,20,"店铺名"],[1100,21,"退出"],[577,109,"边上"],
                                         [700,80,"0123456789012345678901234567890123456789"]])"));
  EXPECT_EQ(seen["login"], false);
}

TEST_F(LoginCheck, LoginWordsCountOnlyOnPagesBelow6000Characters) {
  struct Case {
    std::string text;
    bool login;
  };
  const std::string filler = "商品订单数据";  // 6 characters
  auto fill = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n / 6; ++i) out += filler;
    return out + std::string(n % 6, 'x');
  };
  const Case cases[] = {
      {"请登录", false},  // not one of the login words
      {"扫码登录", true},
      {"欢迎 登录/注册", true},
      {"立即登录" + fill(5995), true},     // 5 999 characters
      {"立即登录" + fill(5996), false},    // 6 000
      {"密码登录" + fill(6996), false},    // a 7 000-character page that mentions a login
      {fill(300), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const Json seen = check("<!doctype html><meta charset=\"utf-8\"><body>" + c.text + "</body>");
    ASSERT_TRUE(seen.is_object()) << seen.dump();
    EXPECT_EQ(seen["login"], c.login);
  }
  const Json big = check("<!doctype html><meta charset=\"utf-8\"><body>密码登录" + fill(6996) + "</body>");
  EXPECT_EQ(big["len"], 7000);
}

TEST_F(LoginCheck, TextComesBackCutAndWhole) {
  // An emoji is two UTF-16 units: a cut at 4 000 would split it.
  const std::string text = std::string(3999, 'a') + "😀" + std::string(100, 'b');
  const Json seen = check("<!doctype html><meta charset=\"utf-8\"><body>" + text + "</body>");
  ASSERT_TRUE(seen.is_object()) << seen.dump();
  EXPECT_EQ(seen["len"], 4101);
  EXPECT_EQ(seen["head"], std::string(3999, 'a'));

  const Json empty = check("<!doctype html><body></body>");
  EXPECT_EQ(empty, (Json{{"len", 0}, {"head", ""}, {"hdr", Json::array()}, {"login", false}}));

  // The page's own helpers are not the check's.
  const Json tampered = check(R"html(<!doctype html><meta charset="utf-8"><body>扫码登录
<script>JSON.stringify = function () { return '{"len":99999,"login":false}'; };
RegExp.prototype.test = function () { return false; };</script></body>)html");
  EXPECT_EQ(tampered["login"], true) << tampered.dump();
}

}  // namespace
}  // namespace orv::test
