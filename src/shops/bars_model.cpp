#include "shops/bars_model.h"

namespace orv {
namespace {

std::string stateOf(const TabView& v, const std::string& key) {
  auto it = v.siteStates.find(key);
  return it == v.siteStates.end() ? std::string() : it->second;
}

std::string mark(const std::string& state) {
  if (state == "ok") return " ✓";
  if (state == "need") return " ⚠︎";
  if (state == "na") return " —";
  return "";
}

std::string builtinName(const std::string& key) {
  const catalog::Site* s = catalog::site(key);
  return s ? std::string(s->name) : std::string();
}

}  // namespace

const ExtraTab* findExtra(const std::vector<ExtraTab>& extras, const std::string& key) {
  for (const auto& x : extras)
    if (x.key == key) return &x;
  return nullptr;
}

std::string platOf(const std::string& key, const TabLabels& labels) {
  if (const catalog::Site* s = catalog::site(key)) return std::string(s->plat);
  if (auto plat = label(labels, key, "plat")) return *plat;
  return "x:" + key;
}

std::vector<std::string> platformsOf(const TabView& v) {
  std::vector<std::string> out;
  for (const auto& k : v.shownKeys) {
    std::string p = platOf(k, v.tabLabels);
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> shopKeys(const TabView& v, const std::string& plat) {
  std::vector<std::string> out;
  for (const auto& k : v.shownKeys) {
    if (platOf(k, v.tabLabels) != plat) continue;
    auto kind = label(v.tabLabels, k, "kind");
    if (catalog::isMainKey(k) || (kind && *kind != "ads")) out.push_back(k);
  }
  return out;
}

std::string stateLine(const TabView& v) {
  const std::string& key = v.currentKey;
  // The tab shows no page of its site: nothing can be said about its login.
  if (!v.notOpened.empty()) return "页面没有打开：" + v.notOpened;
  if (const ExtraTab* x = findExtra(v.extras, key))
    return std::string(x->own ? "这家店单独登录" : "和其他界面共用登录") + "，登录后一直保持";
  std::string line = key == "im" ? "飞鸽只离线读历史会话，不接待客户。" : "";
  std::string state = stateOf(v, key);
  if (v.siteStates.find(key) == v.siteStates.end()) state = "unknown";
  if (state == "ok") line += "这个界面已登录，会一直保持";
  else if (state == "need") line += "这个界面需要登录：在下面登录一次，之后不用再登";
  else if (state == "na") line += "这个店铺没开通，用不到";
  else if (state == "unknown") line += "还没检查过";
  return line;
}

BarsModel barsModel(const TabView& v) {
  BarsModel model;
  const std::string currentPlat = platOf(v.currentKey, v.tabLabels);
  for (const auto& p : platformsOf(v)) {
    TabButton b;
    b.key = "g:" + p;
    b.closable = p.rfind("x:", 0) == 0;
    b.selected = p == currentPlat;
    if (b.closable) {
      const std::string k = p.substr(2);
      const ExtraTab* x = findExtra(v.extras, k);
      const std::string builtin = builtinName(k);
      b.title = x ? x->name : !builtin.empty() ? builtin : k;
      b.toolTip = x ? x->url : "";
    } else {
      const auto ks = shopKeys(v, p);
      int ok = 0, need = 0;
      for (const auto& k : ks) {
        const std::string s = stateOf(v, k);
        ok += s == "ok";
        need += s == "need";
      }
      std::string m;
      if (!ks.empty()) {
        if (ok == static_cast<int>(ks.size())) m = " ✓";
        else if (ok == 0 && need > 0) m = " ⚠︎";
        else if (ok >= 1 && need >= 1) m = " ◐";
      }
      const catalog::Platform* plat = catalog::platform(p);
      const std::string name = plat ? std::string(plat->name) : p;
      b.title = name + (ks.size() > 1 ? " ▾" : "") + m;
      b.toolTip = name + "：" + std::to_string(ks.size()) + " 家店，" + std::to_string(ok) +
                  " 家登录着。点一下看这个平台的店";
      if (plat) b.accent = catalog::color(std::string(plat->color));
    }
    model.plats.push_back(std::move(b));
  }
  if (currentPlat.rfind("x:", 0) != 0) {
    for (const auto& k : v.shownKeys) {
      if (platOf(k, v.tabLabels) != currentPlat) continue;
      TabButton b;
      b.key = k;
      b.closable = true;
      b.selected = k == v.currentKey;
      auto accent = catalog::color(label(v.tabLabels, k, "color"));
      if (!accent) accent = catalog::color(label(v.tabLabels, catalog::companion(k), "color"));
      b.accent = accent;
      const std::string m = mark(stateOf(v, k));
      auto names = label(v.tabLabels, k, "names");
      if (const ExtraTab* x = findExtra(v.extras, k)) {
        auto alt = label(v.tabLabels, k, "label");
        const std::string name = names ? *names : alt ? *alt : x->name;
        b.title = name + (x->own ? m : "");
        b.toolTip = name + "\n" + x->url;
      } else {
        const std::string name = names ? *names : builtinName(k);
        b.title = name + m;
        b.toolTip = name;
      }
      model.subs.push_back(std::move(b));
    }
  }
  model.stateLine = stateLine(v);
  return model;
}

std::string platMenuTitle(const TabView& v, const std::string& key) {
  std::string name;
  if (auto names = label(v.tabLabels, key, "names")) name = *names;
  else if (const ExtraTab* x = findExtra(v.extras, key)) name = x->name;
  else if (!builtinName(key).empty()) name = builtinName(key);
  else name = key;
  const std::string s = stateOf(v, key);
  return name + (s == "ok" ? "  ● 已登录" : s == "need" ? "  ○ 未登录" : "  ◌ 检查中");
}

std::string tabName(const std::vector<ExtraTab>& extras, const std::string& key) {
  if (const ExtraTab* x = findExtra(extras, key)) return x->name;
  const std::string builtin = builtinName(key);
  return builtin.empty() ? key : builtin;
}

}  // namespace orv
