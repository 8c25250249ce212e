// The back-office host names of the content platforms whose accounts the publishing window
// keeps logged in. A development certificate may be trusted for them as for the shops' hosts.
#pragma once

#include <array>
#include <string_view>

namespace orv {

inline constexpr std::array<std::string_view, 5> contentHosts{
    "creator.douyin.com",       // 抖音
    "creator.xiaohongshu.com",  // 小红书
    "channels.weixin.qq.com",   // 视频号
    "mp.toutiao.com",           // 头条号
    "me.weibo.com",             // 微博
};

}  // namespace orv
