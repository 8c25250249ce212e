#include <gtest/gtest.h>

#include "shops/failure_page.h"
#include "util/text.h"

namespace orv {
namespace {

TEST(FailurePage, HtmlEscaping) {
  const std::pair<std::string, std::string> cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {R"(" onclick='x' a=")", "&quot; onclick=&#39;x&#39; a=&quot;"},
      {"a&amp;b", "a&amp;amp;b"},
      {"店铺 ✓", "店铺 ✓"},
      {std::string("a\xff" "b\0c", 5), "a\uFFFDb\uFFFDc"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(htmlEscaped(in), out) << in;
}

WebError errorOf(LoadProblem problem, std::string message = "") {
  WebError e;
  e.problem = problem;
  e.message = std::move(message);
  return e;
}

TEST(FailurePage, ReasonsInPlainWords) {
  EXPECT_EQ(loadProblemText(errorOf(LoadProblem::Refused)), "连不上这个网站：对方没有接受连接");
  EXPECT_EQ(loadProblemText(errorOf(LoadProblem::HostNotFound)), "找不到这个网站：网址里的域名解析不出来");
  EXPECT_EQ(loadProblemText(errorOf(LoadProblem::Certificate)), "网站的安全证书不可信，为了安全没有打开");
  WebError stopped = errorOf(LoadProblem::Other, "the request timed out");
  stopped.timedOut = true;  // the view's own time-out
  EXPECT_EQ(loadProblemText(stopped), loadProblemText(errorOf(LoadProblem::TimedOut)));
  // Trouble without a name of its own: the engine's words, trimmed and cut.
  EXPECT_EQ(loadProblemText(errorOf(LoadProblem::Other, "  Unacceptable TLS certificate \n")),
            "打不开：Unacceptable TLS certificate");
  EXPECT_EQ(loadProblemText(errorOf(LoadProblem::Other, std::string(5000, 'x'))).size(),
            std::string("打不开：").size() + 300);
  EXPECT_EQ(loadProblemText(errorOf(LoadProblem::Other)), "打不开这个页面");
}

TEST(FailurePage, OutsideTextCannotBecomeMarkupOrScript) {
  const std::string url = R"(https://shop.example/a?q="><script>alert(1)</script>&x='y')";
  const std::string html = failurePageHtml(url, errorOf(LoadProblem::Other, "<img src=x onerror=alert(2)>"));
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
  EXPECT_NE(html.find("页面没有打开"), std::string::npos);
  // The page itself allows no script and no outside resource.
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
  const auto link = html.find("<a class=\"retry\" href=\"");
  ASSERT_NE(link, std::string::npos);
  const auto start = link + std::string("<a class=\"retry\" href=\"").size();
  const std::string href = html.substr(start, html.find('"', start) - start);
  EXPECT_EQ(href.find_first_of("<>'"), std::string::npos) << href;
  EXPECT_NE(html.find(">重试</a>"), std::string::npos);
}

TEST(FailurePage, OnlyWebAddressesGetARetryLink) {
  const std::pair<std::string, bool> cases[] = {
      {"http://127.0.0.1:9/x", true},
      {"https://fxg.jinritemai.com/ffa/", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<b>x</b>", false},
      {"", false},
  };
  for (const auto& [url, retry] : cases) {
    const std::string html = failurePageHtml(url, errorOf(LoadProblem::Refused));
    EXPECT_EQ(html.find("重试</a>") != std::string::npos, retry) << url;
    EXPECT_EQ(html.find("href=") != std::string::npos, retry) << url;
  }
}

}  // namespace
}  // namespace orv
