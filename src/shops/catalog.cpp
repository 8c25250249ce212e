#include "shops/catalog.h"

#include <algorithm>

#include "util/text.h"
#include "util/url.h"

namespace orv::catalog {
namespace {

template <typename Array>
bool contains(const Array& list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

const Site* site(std::string_view key) {
  for (const auto& s : siteOrder)
    if (s.key == key) return &s;
  return nullptr;
}

bool isBuiltin(std::string_view key) { return site(key) != nullptr; }

const Platform* platform(std::string_view id) {
  for (const auto& p : platforms)
    if (p.id == id) return &p;
  return nullptr;
}

bool isCoreSite(std::string_view key) { return contains(coreSites, key); }
bool isMainKey(std::string_view key) { return contains(mainKeys, key); }
bool isOnceDailyTab(std::string_view key) { return contains(onceDailyTabs, key); }

std::string companion(std::string_view key) {
  const Site* s = site(key);
  return s ? std::string(s->companionOf) : std::string();
}

std::string homeUrl(std::string_view key) {
  const Site* s = site(key);
  return s ? "https://" + std::string(s->host) + std::string(s->path) : std::string();
}

std::string home() { return homeUrl(key::doudian); }
std::string doudianRoot() { return "https://" + std::string(host::doudianBackOffice) + "/"; }

bool liesUnder(std::string_view h, std::string_view name) {
  return h == name || (h.size() > name.size() && endsWith(h, name) && h[h.size() - name.size() - 1] == '.');
}

std::string siteKeyOfHost(std::string_view rawHost) {
  const std::string h = asciiLower(rawHost);
  auto under = [&](std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return liesUnder(h, n); });
  };
  if (startsWith(h, "im.") || startsWith(h, "pigeon.")) return "im";
  if (startsWith(h, "compass.")) return std::string(key::compass);
  if (startsWith(h, "qianchuan.") || endsWith(h, host::oceanEngine)) return std::string(key::qianchuan);
  if (startsWith(h, "buyin.")) return "buyin";
  if (under({host::ksniu})) return "ksniu";
  if (under({host::kssyt})) return "kssyt";
  if (under({host::sycm})) return "tbsycm";
  if (under({host::alimama})) return "tbad";
  if (under({host::jdsz})) return "jdsz";
  if (under({host::jzt})) return "jdad";
  if (under({host::juguang})) return "xhsad";
  if (under({host::tencentAds1, host::tencentAds2})) return "wxad";
  if (under({host::taobao, host::tmall, host::alibaba, host::alipay})) return "tb";
  if (under({host::pddMerchant, host::pddShopper})) return "pdd";
  if (under({host::jd, host::jdPay})) return "jd";
  if (under({host::xhs})) return "xhs";
  if (under({host::ksShop, host::kuaishou})) return "ks";
  if (under({host::channelsShop})) return "wx";
  return std::string(key::doudian);
}

std::string siteKey(const std::optional<std::string>& url) {
  if (!url) return siteKeyOfHost("");
  auto parsed = Url::parse(*url);
  return siteKeyOfHost(parsed ? parsed->host() : std::string());
}

std::vector<std::string> platDomains(std::string_view plat) {
  using namespace host;
  auto list = [](std::initializer_list<std::string_view> l) {
    return std::vector<std::string>(l.begin(), l.end());
  };
  if (plat == "dy")
    return list({doudianMerchantDomain, doudianDomain, oceanEngine, douyin, bytedanceCorp1,
                 bytedanceApi1, bytedanceApi2, toutiao, bytedanceCorp2});
  if (plat == "tb") return list({taobao, tmall, alibaba, alipay, alimama});
  if (plat == "pdd") return list({pddMerchant, pddShopper});
  if (plat == "jd") return list({jd});
  if (plat == "xhs") return list({xhs});
  if (plat == "ks") return list({ksShop, kuaishou, ksApi1, ksApi2});
  if (plat == "wx") return list({wechat, qq});
  return {};
}

const std::vector<std::string>& keepDomains() {
  static const std::vector<std::string> domains = [] {
    using namespace host;
    std::vector<std::string> out = platDomains("dy");
    for (std::string_view d : {taobao, tmall, alibaba, alipay, pddMerchant, pddShopper, jd, xhs,
                               ksShop, kuaishou, wechat, qq})
      out.emplace_back(d);
    return out;
  }();
  return domains;
}

const std::vector<std::string>& onceDailyHosts() {
  static const std::vector<std::string> hosts = [] {
    using namespace host;
    std::vector<std::string> out{"qianchuan."};
    for (std::string_view h : {oceanEngine, compass, alimama, pddMarketing, jzt, jdsz, sycm, ksniu,
                               kssyt, juguang, tencentAds1, tencentAds2})
      out.emplace_back(h);
    return out;
  }();
  return hosts;
}

const std::vector<std::pair<std::string, std::string>>& presets() {
  static const std::vector<std::pair<std::string, std::string>> list = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::string_view k : {"fxg", "im", "compass", "qianchuan", "buyin", "tb", "pdd", "jd", "xhs", "ks", "wx"})
      out.emplace_back(std::string(site(k)->name), homeUrl(k));
    out.emplace_back("自定义网址", "");
    return out;
  }();
  return list;
}

std::optional<Rgba> color(const std::optional<std::string>& text) {
  if (!text || text->empty() || (*text)[0] != '#') return std::nullopt;
  const std::string digits = text->substr(1);
  if (digits.size() != 6) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return Rgba{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1.0};
}

std::string qcHome(const std::string& qcAccount) {
  std::string url = "https://" + std::string(host::qianchuan) + "/";
  if (!qcAccount.empty()) url += "?aavid=" + qcAccount;
  return url;
}

bool dailyDue(const std::vector<int>& dailyHours, int hour, const std::string& today,
              const std::optional<std::string>& marked) {
  if (dailyHours.empty()) return false;
  if (hour < *std::min_element(dailyHours.begin(), dailyHours.end())) return false;
  return !marked || *marked != today;
}

std::string dailyKey(std::string_view key) { return "orvDailyL." + std::string(key); }

}  // namespace orv::catalog
