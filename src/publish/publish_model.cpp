#include "publish/publish_model.h"

#include <algorithm>

namespace orv::pub {

Account readAccount(const Json& obj) {
  Account a;
  a.key = text(obj, "key").value_or("");
  a.platform = text(obj, "platform").value_or("");
  a.platformName = text(obj, "platform_name").value_or(a.platform);
  a.name = text(obj, "name").value_or(a.key);
  a.state = text(obj, "state").value_or("");
  a.url = text(obj, "url").value_or("");
  a.store = text(obj, "store").value_or("");
  return a;
}

std::optional<Status> readStatus(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  Status s;
  s.forget = texts(reply, "pw_forget");
  for (const Json* a : objectsIn(reply, "accounts")) s.accounts.push_back(readAccount(*a));
  for (const Json* p : objectsIn(reply, "platforms")) s.platforms.push_back({text(*p, "name").value_or(""), text(*p, "code")});
  s.canLogin = boolean(reply, "can_login").value_or(false);
  s.why = text(reply, "why").value_or("");
  return s;
}

const Account* find(const std::vector<Account>& accounts, const std::string& key) {
  auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.key == key; });
  return it == accounts.end() ? nullptr : &*it;
}

std::vector<std::pair<std::string, std::string>> platformsInUse(const std::vector<Account>& accounts) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& a : accounts)
    if (std::none_of(out.begin(), out.end(), [&](const auto& p) { return p.first == a.platform; }))
      out.emplace_back(a.platform, a.platformName);
  return out;
}

std::string shownPlatform(const std::vector<Account>& accounts, const std::string& currentPlat,
                          const std::string& current) {
  const auto inUse = platformsInUse(accounts);
  if (std::any_of(inUse.begin(), inUse.end(), [&](const auto& p) { return p.first == currentPlat; }))
    return currentPlat;
  if (!current.empty()) {
    const Account* a = find(accounts, current);
    return a ? a->platform : "";
  }
  return inUse.empty() ? "" : inUse.front().first;
}

std::string stateLine(const std::vector<Account>& accounts, const std::string& current, bool canLogin,
                      const std::string& why) {
  if (!canLogin) return why;
  if (accounts.empty()) return "还没有内容账号：点「＋ 接入内容账号」，选平台、填备注名";
  if (const Account* a = find(accounts, current))
    return std::string("这个账号单独登录，登录后一直保持 · ") +
           (a->loggedIn() ? "已登录 ✓" : "未登录 ⚠（在页面里扫码 / 登录）");
  return "点上面的账号，打开它的后台";
}

BarsModel bars(const std::vector<Account>& accounts, const std::string& plat, const std::string& current,
               bool canLogin, const std::string& why) {
  BarsModel m;
  for (const auto& [code, name] : platformsInUse(accounts)) {
    int all = 0, ok = 0;
    for (const auto& a : accounts)
      if (a.platform == code) {
        ++all;
        ok += a.loggedIn() ? 1 : 0;
      }
    m.plats.push_back({"p:" + code, name + " · " + std::to_string(ok) + "/" + std::to_string(all) + " 已登录", "",
                       accent, false, code == plat});
  }
  for (const auto& a : accounts) {
    if (a.platform != plat) continue;
    m.subs.push_back({a.key, a.name + (a.loggedIn() ? "  ✓" : "  ⚠"),
                      a.loggedIn() ? "已登录" : "未登录：点开后在页面里扫码 / 登录", accent, false, a.key == current});
  }
  m.stateLine = stateLine(accounts, current, canLogin, why);
  return m;
}

std::string resultText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return serialise(value).value_or("");
}

}  // namespace orv::pub
