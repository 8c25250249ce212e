// The shop and ads-account switching's page scripts in the real engine: the shop picker's
// reader and click, the Doudian shop menu, the ads-account list and its countdown bar. Names
// come from pages and the service with quotes, backslashes, line breaks and markup in them.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "shops/gtk/probe_window.h"
#include "web/page_scripts.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

namespace orv::test {
namespace {

constexpr const char* switchWorld = "orvswitch";

std::string page(const std::string& body) {
  return "<!doctype html><meta charset=\"utf-8\"><title>t</title><body>" + body + "</body>";
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// Shops drawn as the picker draws them: the handler and the pointer on the row, the name in
// a leaf inside it.
std::string shopRow(const std::string& name) {
  return "<div class=\"row\" style=\"cursor:pointer\" data-name=\"" + escaped(name) +
         "\" onclick=\"window.chosen=this.getAttribute('data-name')\"><div><span style=\"white-space:pre\">" +
         escaped(name) + "</span></div></div>";
}

// An account row: the name above its id, and its own button.
std::string accountRow(const std::string& name, const std::string& id) {
  return "<div class=\"acc\"><div class=\"name\" style=\"white-space:pre\">" + escaped(name) + "</div><div>ID: " + id +
         "</div><button onclick=\"window.entered='" + id + "'\">访问账户</button></div>";
}

class SwitchingScripts : public ::testing::Test {
protected:
  void SetUp() override {
    ensureGtk();
    server.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> guard(lock);
      auto it = pages.find(req.path);
      if (it == pages.end()) it = pages.find("/other");
      res.set_content(it == pages.end() ? page("gone") : it->second, "text/html; charset=utf-8");
    });
    engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
    recorder = std::make_shared<Recorder>();
    WebViewConfig config;
    config.keepRunningWhenHidden = true;
    config.content = engine->makeUserContent();
    // Where the capture hook's handler listens in a shop tab.
    config.content->addHandler("orvcap", "", [this](const ScriptMessage& m) { messages.push_back(m.body); });
    view = engine->createView(config, recorder);
    ASSERT_TRUE(view);
    window = hostProbeWindow(*view);
    ASSERT_TRUE(window);
  }
  void TearDown() override { window.reset(); }

  bool show(const std::string& html) {
    const std::string path = "/p" + std::to_string(++served);
    {
      std::lock_guard<std::mutex> guard(lock);
      pages[path] = html;
    }
    messages.clear();
    return loadAndWait(*view, *recorder, server.url(path));
  }
  std::string run(const char* script, const Json& args = Json::array(), const char* world = switchWorld) {
    const ScriptResult r = evaluateAndWait(*view, scriptCall(pageScript(script), args), world);
    if (!r.ok) return "error: " + r.error;
    return r.value.is_string() ? r.value.get<std::string>() : "not text: " + r.value.dump();
  }
  Json inPage(const std::string& expression) { return evaluateAndWait(*view, expression).value; }

  LocalServer server;
  std::mutex lock;
  std::map<std::string, std::string> pages;
  int served = 0;
  TempDir dir;
  std::shared_ptr<WebEngine> engine;
  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<WebView> view;
  std::shared_ptr<void> window;
  std::vector<Json> messages;
};

const std::vector<std::string> hostileShops{"O'Brien \"旗舰\"店", "反斜\\杠店", "<b>标记</b>店", "第一行\n第二行"};

TEST_F(SwitchingScripts, ShopPickerNamesAreReadAndTheChosenOneClicked) {
  std::string rows;
  for (const auto& name : hostileShops) rows += shopRow(name);
  ASSERT_TRUE(show(page("<h3>请选择店铺</h3><div>子账号</div><span>个体店</span><p>切换</p><div>x</div>"
                        "<div>" + std::string(31, 'y') + "</div>" + rows + "<div>返回登录</div>")));
  const auto names = parseJson(run("shop_pick_read.js"));
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, Json(hostileShops)) << "in page order, without the page's own words or odd lengths";

  for (const auto& name : hostileShops) {
    SCOPED_TRACE(name);
    inPage("window.chosen = null");
    EXPECT_EQ(run("shop_pick_click.js", Json::array({name})), "ok");
    EXPECT_EQ(inPage("window.chosen"), name) << "the row with the pointer took the click";
  }
  EXPECT_EQ(run("shop_pick_click.js", Json::array({"丙店"})), "none");
  EXPECT_EQ(inPage("document.querySelectorAll('b').length"), 0) << "markup in a name stayed text";
}

TEST_F(SwitchingScripts, OnlyAPickerPageIsRead) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"no picker words", "<div>店铺列表</div>" + shopRow("甲店")},
      {"too much text", "<div>选择店铺</div>" + shopRow("甲店") + "<p>" + std::string(8000, 'z') + "</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(show(page(c.body)));
    EXPECT_EQ(run("shop_pick_read.js"), "");
  }
  ASSERT_TRUE(show(page("<div>选择店铺</div>" + shopRow("甲店"))));
  EXPECT_EQ(run("shop_pick_read.js"), R"(["甲店"])") << "the shorter heading is enough";
}

TEST_F(SwitchingScripts, DoudianShopMenuIsOpenedClickedAndRead) {
  const std::string top =
      "<div class=\"hdr\"><div class=\"index_userName_a1b2\">甲店</div></div>"
      "<div id=\"menu\" class=\"ant-popover\" style=\"display:none\"><ul><li><span>店铺ID 1234567</span></li>"
      "<li id=\"sw\" style=\"cursor:pointer\" onclick=\"window.switched=1\"><span>切换组织/店铺</span></li></ul></div>"
      "<div class=\"dropdown-hidden\" style=\"display:none\">店铺ID 99999</div>"
      "<script>document.querySelector('.hdr').addEventListener('mouseover', function () {"
      "  document.getElementById('menu').style.display = 'block'; });"
      "document.body.addEventListener('mouseover', function (e) {"
      "  if (e.target === document.body) document.getElementById('menu').style.display = 'none'; });</script>";
  ASSERT_TRUE(show(page(top)));
  EXPECT_EQ(run("dy_switch_menu.js"), "none") << "a closed menu shows no entry";
  EXPECT_EQ(run("dy_shop_id.js"), "") << "nor an id; hidden menus do not count";
  EXPECT_EQ(run("dy_hover.js", Json::array({false})), "hovered");
  EXPECT_EQ(run("dy_shop_id.js"), "1234567");
  EXPECT_EQ(run("dy_switch_menu.js"), "ok");
  EXPECT_EQ(inPage("window.switched"), 1);
  EXPECT_EQ(run("dy_hover.js", Json::array({true})), "left");
  EXPECT_EQ(inPage("document.getElementById('menu').style.display"), "none") << "the menu closed";

  ASSERT_TRUE(show(page("<div class=\"userName\">甲店</div>")));
  EXPECT_EQ(run("dy_hover.js", Json::array({false})), "noname");
}

TEST_F(SwitchingScripts, AdsListRowsAreReadAndMarked) {
  const std::string longName(100, 'n');
  ASSERT_TRUE(show(page("<h3>可访问账户</h3><div id=\"list\">" + accountRow("O'Brien \"投\"\\户<i>x</i>", "1234567") +
                        accountRow("第一行\n第二行", "7654321") + accountRow(longName, "123456789012") +
                        "<div class=\"acc\"><div>ID: 12345</div></div>" +  // too short for an id
                        accountRow("重复", "1234567") + "</div>")));
  const auto rows = parseJson(run("ads_list.js", Json::array(), ""));
  ASSERT_TRUE(rows) << run("ads_list.js", Json::array(), "");
  EXPECT_EQ(*rows, (Json::array({{{"id", "1234567"}, {"name", "O'Brien \"投\"\\户<i>x</i>"}},
                                 {{"id", "7654321"}, {"name", "第二行"}},
                                 {{"id", "123456789012"}, {"name", std::string(60, 'n')}}})))
      << "the line above the id; a name over two lines keeps its last";
  EXPECT_EQ(inPage("Array.from(document.querySelectorAll('[data-orvacc]')).map(e => e.className + ':' + "
                   "e.getAttribute('data-orvacc')).join(',')"),
            "acc:1234567,acc:7654321,acc:123456789012")
      << "each row marked, short of the list that holds them all";

  ASSERT_TRUE(show(page("<h3>账户</h3>" + accountRow("甲", "1234567"))));
  EXPECT_EQ(run("ads_list.js", Json::array(), ""), "") << "no list heading";
}

TEST_F(SwitchingScripts, CountdownEntersTheChosenRow) {
  const std::string name = "O'Brien \"投\"\\户\n<img src=x onerror=window.pwned=1>";
  ASSERT_TRUE(show(page("<h3>可访问账户</h3>" + accountRow("甲户", "1234567") + accountRow("乙户", "7654321"))));
  ASSERT_NE(run("ads_list.js", Json::array(), ""), "");
  EXPECT_EQ(run("ads_bar.js", Json::array({"7654321", name, ""}), ""), "shown");
  EXPECT_EQ(run("ads_bar.js", Json::array({"7654321", name, ""}), ""), "skip") << "one bar at a time";
  const Json text = inPage("document.getElementById('orv-ads-bar').innerText");
  ASSERT_TRUE(text.is_string());
  EXPECT_NE(text.get<std::string>().find("Orvane：3 秒后自动进入记住的投流账户「O'Brien \"投\"\\户"), std::string::npos)
      << text.get<std::string>();
  EXPECT_NE(text.get<std::string>().find("（ID 7654321）"), std::string::npos);
  EXPECT_TRUE(spinUntil([&] { return inPage("window.entered") == "7654321"; }, 6)) << "after three seconds";
  EXPECT_EQ(inPage("document.getElementById('orv-ads-bar')"), nullptr);
  EXPECT_EQ(inPage("window.pwned === undefined"), true) << "the name stayed text";
  EXPECT_TRUE(messages.empty());
}

TEST_F(SwitchingScripts, ManualChoiceStopsTheCountdown) {
  ASSERT_TRUE(show(page("<h3>可访问账户</h3>" + accountRow("甲户", "1234567"))));
  ASSERT_NE(run("ads_list.js", Json::array(), ""), "");
  EXPECT_EQ(run("ads_bar.js", Json::array({"1234567", "甲户", ""}), ""), "shown");
  inPage("document.getElementById('orv-man').click()");
  ASSERT_TRUE(spinUntil([&] { return !messages.empty(); }, 5));
  EXPECT_EQ(messages[0], (Json{{"url", "orv:adsmanual"}, {"body", "{}"}}));
  EXPECT_EQ(inPage("document.getElementById('orv-ads-bar')"), nullptr);
  spinFor(4);
  EXPECT_EQ(inPage("window.entered"), nullptr) << "nothing was entered";
  EXPECT_EQ(run("ads_bar.js", Json::array({"1234567", "甲户", ""}), ""), "skip") << "for the rest of the page";

  // A row's own button clicked by a script is no choice of the user's.
  inPage("document.querySelector('.acc button').click()");
  spinFor(0.3);
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(SwitchingScripts, CountdownGoesToTheAddressWhenTheRowIsGone) {
  ASSERT_TRUE(show(page("<h3>可访问账户</h3><div id=\"l\">" + accountRow("甲户", "1234567") + "</div>")));
  ASSERT_NE(run("ads_list.js", Json::array(), ""), "");
  EXPECT_EQ(run("ads_bar.js", Json::array({"1234567", "甲户", server.url("/landed")}), ""), "shown");
  inPage("document.getElementById('l').remove()");
  const int before = recorder->finished;
  EXPECT_TRUE(spinUntil([&] { return recorder->finished > before; }, 6));
  EXPECT_EQ(view->url(), server.url("/landed"));

  // With no address the page stays.
  ASSERT_TRUE(show(page("<h3>可访问账户</h3><div id=\"l\">" + accountRow("甲户", "1234567") + "</div>")));
  const std::string here = view->url();
  ASSERT_NE(run("ads_list.js", Json::array(), ""), "");
  EXPECT_EQ(run("ads_bar.js", Json::array({"1234567", "甲户", ""}), ""), "shown");
  inPage("document.getElementById('l').remove(); window.stayed = 1");
  spinFor(4);
  EXPECT_EQ(view->url(), here);
  EXPECT_EQ(inPage("window.stayed"), 1);
}

}  // namespace
}  // namespace orv::test
