#include "shops/failure_page.h"

#include "shops/tab_address.h"
#include "util/text.h"

namespace orv {
namespace {

// Enough to recognise an address or a message; a page may be handed anything.
constexpr std::size_t shownAddress = 2000;
constexpr std::size_t shownMessage = 300;

// No script, no outside resource, no form: the page only shows text and follows its one link.
constexpr const char* head = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; form-action 'none'">
<title>页面没有打开</title>
<style>
html,body{margin:0;height:100%;background:#f5f5f7;color:#1d1d1f;font:14px system-ui,sans-serif}
main{max-width:560px;margin:0 auto;padding:96px 24px 24px}
h1{font-size:20px;font-weight:600;margin:0 0 16px}
.address{color:#6e6e73;word-break:break-all;margin:0 0 12px}
.reason{margin:0 0 24px;line-height:1.6}
a.retry{display:inline-block;padding:6px 22px;border-radius:6px;background:#0071e3;color:#fff;text-decoration:none}
a.retry:hover{background:#0077ed}
</style></head><body><main>
<h1>页面没有打开</h1>
)";

}  // namespace

std::string loadProblemText(const WebError& error) {
  switch (error.timedOut ? LoadProblem::TimedOut : error.problem) {
    case LoadProblem::Refused: return "连不上这个网站：对方没有接受连接";
    case LoadProblem::HostNotFound: return "找不到这个网站：网址里的域名解析不出来";
    case LoadProblem::TimedOut: return "网站太久没有回应，连接超时了";
    case LoadProblem::Certificate: return "网站的安全证书不可信，为了安全没有打开";
    case LoadProblem::TooManyRedirects: return "网站来回跳转的次数太多，打不开";
    case LoadProblem::NetworkDown: return "网络不通：这台电脑连不到这个网站";
    case LoadProblem::Other: break;
  }
  const std::string message = trimmed(firstCharacters(error.message, shownMessage));
  return message.empty() ? "打不开这个页面" : "打不开：" + message;
}

std::string failurePageHtml(const std::string& url, const WebError& error) {
  std::string html = head;
  const std::string shown = firstCharacters(url, shownAddress);
  html += "<p class=\"address\">" + (shown.empty() ? std::string("（没有地址）") : htmlEscaped(shown)) + "</p>\n";
  html += "<p class=\"reason\">" + htmlEscaped(loadProblemText(error)) + "</p>\n";
  if (auto address = shopTabAddress(url))
    html += "<a class=\"retry\" href=\"" + htmlEscaped(address->str()) + "\">重试</a>\n";
  html += "</main></body></html>\n";
  return html;
}

}  // namespace orv
