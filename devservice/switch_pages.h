// The shop and ads-account switching demo, under the platforms' own host names:
//
//   https://fxg.jinritemai.com/switch/shops   the shop picker shown after a login ("请选择店铺")
//   https://fxg.jinritemai.com/switch/home    a back office logged into one shop, with the shop
//                                             menu (hover the shop name at the top: "店铺ID …"
//                                             and "切换组织/店铺", which leads to the picker)
//   https://qianchuan.jinritemai.com/switch/ads   the list of accessible ads accounts
//                                             ("?big=1": the first row's "访问账户" fills the
//                                             page, so a click anywhere in it is on it)
//
// The shop the back office shows is the one last chosen on the picker (a cookie of the page),
// the first shop at first. The pages report what the user or the shell did on them as
// GET /demo/report?what=… on their own host: "shop-chosen" (name), "switch-menu" (from),
// "ads-entered" (id). Which shop or account the service chooses is scripted as the replies of
// "api/native/shoppick" and "api/native/adspick" (scenario or /__control/scenario).
// Header-only and free of httplib so tests include it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvdev {

struct DemoShop {
  std::string_view name;
  std::string_view id;
};

// Names with a quote, a backslash and markup in them, as real shop names can have.
inline constexpr DemoShop demoShops[] = {
    {"橙子旗舰店", "1000001"},
    {"柚子专营店", "1000002"},
    {"O'Brien \"小店\" \\ <b>", "1000003"},
};
inline constexpr DemoShop demoAdsAccounts[] = {
    {"橙子千川户", "1234567001"},
    {"柚子千川户", "1234567002"},
    {"O'Brien \"投放\" \\ <i>", "1234567003"},
};

namespace switchdemo {

inline std::string jsString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '<') out += "\\u003c";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

template <typename List>
std::string table(const List& list) {
  std::string out = "[";
  for (const auto& item : list) {
    if (out.size() > 1) out += ",";
    out += "{\"name\":" + jsString(item.name) + ",\"id\":" + jsString(item.id) + "}";
  }
  return out + "]";
}

// Reports, then runs `then` whatever became of the report.
inline constexpr std::string_view reportScript = R"js(
function report(fields, then) {
  var q = Object.keys(fields).map(function (k) {
    return encodeURIComponent(k) + '=' + encodeURIComponent(fields[k]);
  }).join('&');
  fetch('/demo/report?' + q + '&host=' + encodeURIComponent(location.host), {cache: 'no-store'})
      .catch(function () {}).then(function () { if (then) then(); });
}
)js";

inline std::string shell(std::string_view title, const std::string& body, const std::string& script) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
         "</title><style>body{font:14px sans-serif;margin:0;padding:60px 20px 20px}"
         ".row{cursor:pointer;padding:10px;border-bottom:1px solid #ddd}</style></head><body>" +
         body + "<script>" + std::string(reportScript) + script + "</script></body></html>";
}

inline std::string shopPicker() {
  return shell("选择店铺", "<h3>请选择店铺</h3><div>子账号</div><div id=\"list\"></div>",
               "var SHOPS = " + table(demoShops) + R"js(;
var list = document.getElementById('list');
SHOPS.forEach(function (s) {
  var row = document.createElement('div');
  row.className = 'row';
  var inner = document.createElement('div');
  var name = document.createElement('span');
  name.textContent = s.name;
  var state = document.createElement('span');
  state.textContent = '正常营业';
  inner.appendChild(name);
  row.appendChild(inner);
  row.appendChild(state);
  row.addEventListener('click', function () {
    document.cookie = 'demo_shop=' + s.id + '; path=/';
    report({what: 'shop-chosen', name: s.name, id: s.id}, function () { location.href = '/switch/home'; });
  });
  list.appendChild(row);
});
)js");
}

inline std::string wrongShopHome() {
  return shell("抖店后台",
               "<div id=\"top\" style=\"position:fixed;top:0;right:0;left:0;height:40px;background:#f5f5f5\">"
               "<div class=\"index_userArea_1\" style=\"float:right;padding:10px\">"
               "<div class=\"index_userName_7x2\" id=\"shop\"></div></div></div>"
               "<div id=\"menu\" class=\"ant-popover\" style=\"display:none;position:fixed;top:40px;right:10px;"
               "background:#fff;border:1px solid #ccc;padding:8px\"><div id=\"sid\"></div>"
               "<ul style=\"list-style:none;margin:0;padding:0\"><li id=\"switch\" style=\"cursor:pointer\">"
               "<span>切换组织/店铺</span></li></ul></div><h2>工作台</h2><p>今日订单 12，待发货 3。</p>",
               "var SHOPS = " + table(demoShops) + R"js(;
var m = /(?:^|;\s*)demo_shop=(\d+)/.exec(document.cookie);
var shop = SHOPS[0];
SHOPS.forEach(function (s) { if (m && s.id === m[1]) shop = s; });
document.getElementById('shop').textContent = shop.name;
document.getElementById('sid').textContent = '店铺ID ' + shop.id;
var menu = document.getElementById('menu');
document.querySelector('.index_userArea_1').addEventListener('mouseover', function () {
  menu.style.display = 'block';
});
document.body.addEventListener('mouseover', function (e) {
  if (e.target === document.body) menu.style.display = 'none';
});
document.getElementById('switch').addEventListener('click', function () {
  report({what: 'switch-menu', from: shop.name}, function () { location.href = '/switch/shops'; });
});
)js");
}

inline std::string adsList(bool big) {
  return shell("可访问账户", "<h3>可访问账户</h3><div id=\"list\"></div>",
               std::string("var BIG = ") + (big ? "true" : "false") + ";\nvar ADS = " + table(demoAdsAccounts) +
                   R"js(;
var list = document.getElementById('list');
ADS.forEach(function (a, i) {
  var row = document.createElement('div');
  row.className = 'acc';
  row.style.cssText = 'padding:10px;border-bottom:1px solid #ddd';
  var name = document.createElement('div');
  name.textContent = a.name;
  var id = document.createElement('div');
  id.textContent = 'ID: ' + a.id;
  var go = document.createElement('button');
  go.textContent = '访问账户';
  if (BIG && i === 0) go.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:1';
  go.addEventListener('click', function () {
    report({what: 'ads-entered', id: a.id}, function () {});
  });
  row.appendChild(name);
  row.appendChild(id);
  row.appendChild(go);
  list.appendChild(row);
});
)js");
}

}  // namespace switchdemo

// The demo page for a platform address; none when it is none of these.
inline std::optional<std::string> switchPage(std::string_view host, std::string_view path, std::string_view query) {
  if (host == "fxg.jinritemai.com" && path == "/switch/shops") return switchdemo::shopPicker();
  if (host == "fxg.jinritemai.com" && path == "/switch/home") return switchdemo::wrongShopHome();
  if (host == "qianchuan.jinritemai.com" && path == "/switch/ads")
    return switchdemo::adsList(query.find("big=1") != std::string_view::npos);
  return std::nullopt;
}

}  // namespace orvdev
