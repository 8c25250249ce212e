// The merchant platforms' back-office host names that the stand-in serves its
// demo pages under when a client uses it as an HTTP proxy. One table: the
// proxy, the scenario checks and the tests all read it.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "publish/content_hosts.h"

namespace orvdev {

struct PlatformHost {
  std::string_view host;
  std::string_view site;  // site key of the shell's catalogue
  std::string_view name;  // shown on the demo pages
  // Code of the content platform whose publishing demo (/demo/pub/) the host serves; empty
  // for the shops' hosts.
  std::string_view pub = {};
};

inline constexpr std::array platformHosts{
    PlatformHost{"fxg.jinritemai.com", "fxg", "抖店后台"},
    PlatformHost{"im.jinritemai.com", "im", "飞鸽客服"},
    PlatformHost{"compass.jinritemai.com", "compass", "抖店罗盘"},
    PlatformHost{"qianchuan.jinritemai.com", "qianchuan", "巨量千川"},
    PlatformHost{"buyin.jinritemai.com", "buyin", "巨量百应"},
    PlatformHost{"myseller.taobao.com", "tb", "千牛卖家中心"},
    PlatformHost{"sycm.taobao.com", "tbsycm", "生意参谋"},
    PlatformHost{"one.alimama.com", "tbad", "阿里妈妈"},
    PlatformHost{"mms.pinduoduo.com", "pdd", "拼多多商家后台"},
    PlatformHost{"yingxiao.pinduoduo.com", "pdd", "拼多多推广"},
    PlatformHost{"shop.jd.com", "jd", "京东商家后台"},
    PlatformHost{"sz.jd.com", "jdsz", "京东商智"},
    PlatformHost{"jzt.jd.com", "jdad", "京准通"},
    PlatformHost{"ark.xiaohongshu.com", "xhs", "小红书千帆"},
    PlatformHost{"ad.xiaohongshu.com", "xhsad", "聚光"},
    PlatformHost{"s.kwaixiaodian.com", "ks", "快手小店"},
    PlatformHost{"syt.kwaixiaodian.com", "kssyt", "快手生意通"},
    PlatformHost{"niu.e.kuaishou.com", "ksniu", "磁力金牛"},
    PlatformHost{"channels.weixin.qq.com", "wx", "视频号小店", "shipinhao"},
    PlatformHost{"ad.qq.com", "wxad", "腾讯广告"},
    PlatformHost{"e.qq.com", "wxad", "腾讯广告"},
    // Login pages live on hosts of their own on some platforms.
    PlatformHost{"doudian.com", "fxg", "抖店登录"},
    PlatformHost{"login.taobao.com", "tb", "淘宝登录"},
    PlatformHost{"passport.jd.com", "jd", "京东登录"},
    // The content platforms' creator back offices (the shell's own list of them is
    // contentHosts); site keys are none of the shops'.
    PlatformHost{"creator.douyin.com", "", "抖音创作者中心", "douyin"},
    PlatformHost{"creator.xiaohongshu.com", "", "小红书创作服务平台", "xiaohongshu"},
    PlatformHost{"mp.toutiao.com", "", "头条号后台", "toutiao"},
    PlatformHost{"me.weibo.com", "", "微博创作者中心", "weibo"},
};

// The table and the shell's list of content hosts name the same hosts, so that whatever the
// shell trusts the stand-in's certificate for is served here with a content demo.
constexpr bool servesEveryContentHost() {
  std::size_t served = 0;
  for (const auto& p : platformHosts)
    if (!p.pub.empty()) {
      bool listed = false;
      for (std::string_view h : orv::contentHosts) listed = listed || h == p.host;
      if (!listed) return false;
      ++served;
    }
  return served == orv::contentHosts.size();
}
static_assert(servesEveryContentHost());

inline std::string lowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Exact names only: a look-alike such as "fxg.jinritemai.com.evil.example" is
// somebody else's machine and is refused.
inline const PlatformHost* findPlatformHost(std::string_view host) {
  const std::string h = lowerAscii(host);
  for (const auto& p : platformHosts)
    if (p.host == h) return &p;
  return nullptr;
}

// The host of a content platform's demo back office, by the platform's code; empty for none.
inline std::string_view contentHostFor(std::string_view code) {
  for (const auto& p : platformHosts)
    if (!p.pub.empty() && p.pub == code) return p.host;
  return {};
}

}  // namespace orvdev
