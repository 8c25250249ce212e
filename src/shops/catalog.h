#pragma once
// The fixed vocabulary of the shop backend window: built-in sites, platforms, the host table,
// the rule from an address to a site key, and the once-daily rule. Pure data and functions.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/rgba.h"

namespace orv::catalog {

// One value per host or domain role; every rule below reads them from here.
namespace host {
inline constexpr std::string_view doudianMerchantDomain = "jinritemai.com";
inline constexpr std::string_view doudianBackOffice = "fxg.jinritemai.com";
inline constexpr std::string_view feige = "im.jinritemai.com";
inline constexpr std::string_view compass = "compass.jinritemai.com";
inline constexpr std::string_view qianchuan = "qianchuan.jinritemai.com";
inline constexpr std::string_view buyin = "buyin.jinritemai.com";
inline constexpr std::string_view doudianDomain = "doudian.com";
inline constexpr std::string_view oceanEngine = "oceanengine.com";
inline constexpr std::string_view douyin = "douyin.com";
inline constexpr std::string_view bytedanceCorp1 = "bytedance.com";
inline constexpr std::string_view bytedanceCorp2 = "bytedance.net";
inline constexpr std::string_view bytedanceApi1 = "snssdk.com";
inline constexpr std::string_view bytedanceApi2 = "zijieapi.com";
inline constexpr std::string_view toutiao = "toutiao.com";
inline constexpr std::string_view taobao = "taobao.com";
inline constexpr std::string_view taobaoSeller = "myseller.taobao.com";
inline constexpr std::string_view sycm = "sycm.taobao.com";
inline constexpr std::string_view tmall = "tmall.com";
inline constexpr std::string_view alibaba = "alibaba.com";
inline constexpr std::string_view alipay = "alipay.com";
inline constexpr std::string_view alimama = "alimama.com";
inline constexpr std::string_view alimamaAds = "one.alimama.com";
inline constexpr std::string_view pddMerchant = "pinduoduo.com";
inline constexpr std::string_view pddBackOffice = "mms.pinduoduo.com";
inline constexpr std::string_view pddMarketing = "yingxiao.pinduoduo.com";
inline constexpr std::string_view pddShopper = "yangkeduo.com";
inline constexpr std::string_view jd = "jd.com";
inline constexpr std::string_view jdShop = "shop.jd.com";
inline constexpr std::string_view jdsz = "sz.jd.com";
inline constexpr std::string_view jzt = "jzt.jd.com";
inline constexpr std::string_view jdPay = "jdpay.com";
inline constexpr std::string_view xhs = "xiaohongshu.com";
inline constexpr std::string_view xhsBackOffice = "ark.xiaohongshu.com";
inline constexpr std::string_view juguang = "ad.xiaohongshu.com";
inline constexpr std::string_view ksShop = "kwaixiaodian.com";
inline constexpr std::string_view ksShopBackOffice = "s.kwaixiaodian.com";
inline constexpr std::string_view kssyt = "syt.kwaixiaodian.com";
inline constexpr std::string_view kuaishou = "kuaishou.com";
inline constexpr std::string_view ksniu = "niu.e.kuaishou.com";
inline constexpr std::string_view ksApi1 = "gifshow.com";
inline constexpr std::string_view ksApi2 = "kuaishouzt.com";
inline constexpr std::string_view qq = "qq.com";
inline constexpr std::string_view wechat = "weixin.qq.com";
inline constexpr std::string_view channelsShop = "channels.weixin.qq.com";
inline constexpr std::string_view tencentAds1 = "ad.qq.com";
inline constexpr std::string_view tencentAds2 = "e.qq.com";
// Where the service's order links point besides the Doudian merchant domain.
inline constexpr std::string_view orderView = "douyinec.com";
}  // namespace host

// Tab keys the code itself names, and the prefixes of the tabs the service makes.
namespace key {
inline constexpr std::string_view doudian = "fxg";
inline constexpr std::string_view compass = "compass";
inline constexpr std::string_view qianchuan = "qianchuan";
inline constexpr std::string_view shopPrefix = "shop-";
inline constexpr std::string_view adsPrefix = "ads-";
inline constexpr std::string_view pubPrefix = "pub-";
}  // namespace key

struct Site {
  std::string_view key;
  std::string_view plat;
  std::string_view name;
  std::string_view host;
  std::string_view path;
  std::string_view companionOf;  // "" unless a secondary site of a platform's main tab
};

inline constexpr std::array<Site, 19> siteOrder{{
    {"fxg", "dy", "抖店后台", host::doudianBackOffice, "/ffa/mshop/homepage/index", ""},
    {"im", "dy", "飞鸽客服（离线）", host::feige, "/pc_seller_v2/main/workspace", ""},
    {"compass", "dy", "抖店罗盘", host::compass, "/shop", ""},
    {"qianchuan", "dy", "巨量千川", host::qianchuan, "/", ""},
    {"buyin", "dy", "巨量百应", host::buyin, "/dashboard/live/control", ""},
    {"tb", "tb", "淘宝/天猫", host::taobaoSeller, "/home.htm", ""},
    {"tbsycm", "tb", "生意参谋", host::sycm, "/portal/home.htm", "tb"},
    {"tbad", "tb", "阿里妈妈", host::alimamaAds, "/", "tb"},
    {"pdd", "pdd", "拼多多", host::pddBackOffice, "/home/", ""},
    {"jd", "jd", "京东", host::jdShop, "/", ""},
    {"jdsz", "jd", "京东商智", host::jdsz, "/", "jd"},
    {"jdad", "jd", "京准通", host::jzt, "/", "jd"},
    {"xhs", "xhs", "小红书", host::xhsBackOffice, "/app-system/home", ""},
    {"xhsad", "xhs", "聚光", host::juguang, "/", "xhs"},
    {"ks", "ks", "快手小店", host::ksShopBackOffice, "/zone/home", ""},
    {"kssyt", "ks", "快手生意通", host::kssyt, "/", "ks"},
    {"ksniu", "ks", "磁力金牛", host::ksniu, "/", "ks"},
    {"wx", "wx", "视频号小店", host::channelsShop, "/shop", ""},
    {"wxad", "wx", "腾讯广告", host::tencentAds1, "/", "wx"},
}};

inline constexpr std::array<std::string_view, 5> coreSites{"fxg", "im", "compass", "qianchuan", "buyin"};
inline constexpr std::array<std::string_view, 7> mainKeys{"fxg", "tb", "pdd", "jd", "xhs", "ks", "wx"};
inline constexpr std::array<std::string_view, 10> onceDailyTabs{
    "qianchuan", "compass", "tbsycm", "tbad", "jdsz", "jdad", "xhsad", "kssyt", "ksniu", "wxad"};

struct Platform {
  std::string_view id;
  std::string_view name;
  std::string_view color;
  std::string_view tab;
};

inline constexpr std::array<Platform, 7> platforms{{
    {"dy", "抖店", "#111827", "fxg"},
    {"tb", "淘宝/天猫", "#F59E0B", "tb"},
    {"pdd", "拼多多", "#DB2777", "pdd"},
    {"jd", "京东", "#DC2626", "jd"},
    {"xhs", "小红书", "#E11D48", "xhs"},
    {"ks", "快手小店", "#F97316", "ks"},
    {"wx", "视频号小店", "#16A34A", "wx"},
}};

// The fixed identifier of the Qianchuan tab's own store.
inline constexpr std::string_view qcStoreId = "5158A0C1-7A6B-4C35-9D0E-51A0C1A0C1A1";

using Rgba = ::orv::Rgba;

const Site* site(std::string_view key);
bool isBuiltin(std::string_view key);
const Platform* platform(std::string_view id);
bool isCoreSite(std::string_view key);
bool isMainKey(std::string_view key);
bool isOnceDailyTab(std::string_view key);
// The main key a secondary site belongs to; "" for every other key.
std::string companion(std::string_view key);
// "https://" + host + path of a built-in key; "" for any other key.
std::string homeUrl(std::string_view key);
// The Doudian home page.
std::string home();
// "https://" + the Doudian back-office host + "/".
std::string doudianRoot();

// The site key of an address's host: always a built-in key, "fxg" when nothing else fits.
std::string siteKeyOfHost(std::string_view host);
std::string siteKey(const std::optional<std::string>& url);
// Whether `host` is `name` or ends with "." + `name`.
bool liesUnder(std::string_view host, std::string_view name);

std::vector<std::string> platDomains(std::string_view plat);
const std::vector<std::string>& keepDomains();
const std::vector<std::string>& onceDailyHosts();
// (name, URL) choices of the dialog that adds a tab, the typed address last.
const std::vector<std::pair<std::string, std::string>>& presets();

// "#RRGGBB" as a colour; none for anything else.
std::optional<Rgba> color(const std::optional<std::string>& text);

std::string qcHome(const std::string& qcAccount);

// The once-daily rule on a local day ("2024-03-05") and hour; `marked` is the day stored under
// "orvDailyL." + key, none when nothing is stored.
bool dailyDue(const std::vector<int>& dailyHours, int hour, const std::string& today,
              const std::optional<std::string>& marked);
std::string dailyKey(std::string_view key);

}  // namespace orv::catalog
