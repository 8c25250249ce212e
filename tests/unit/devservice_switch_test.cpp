// The stand-in's switching pages: which addresses show them, and that the demo names, quotes,
// backslashes and markup included, reach the page's script as string literals.
#include <gtest/gtest.h>

#include <string>

#include "../../devservice/switch_pages.h"

namespace orvdev {
namespace {

TEST(DevserviceSwitchPages, ServedOnlyAtTheirOwnAddresses) {
  struct Case {
    const char* host;
    const char* path;
    const char* query;
    const char* marker;  // none: no page
  };
  const Case cases[] = {
      {"fxg.jinritemai.com", "/switch/shops", "", "请选择店铺"},
      {"fxg.jinritemai.com", "/switch/home", "", "index_userName_"},
      {"qianchuan.jinritemai.com", "/switch/ads", "", "可访问账户"},
      {"qianchuan.jinritemai.com", "/switch/ads", "big=1", "var BIG = true;"},
      {"qianchuan.jinritemai.com", "/switch/shops", "", nullptr},
      {"fxg.jinritemai.com", "/switch/ads", "", nullptr},
      {"fxg.jinritemai.com", "/switch/shops/", "", nullptr},
      {"im.jinritemai.com", "/switch/home", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + c.path + "?" + c.query);
    const auto page = switchPage(c.host, c.path, c.query);
    ASSERT_EQ(page.has_value(), c.marker != nullptr);
    if (page) {
      EXPECT_NE(page->find(c.marker), std::string::npos);
    }
  }
  EXPECT_NE(switchPage("qianchuan.jinritemai.com", "/switch/ads", "")->find("var BIG = false;"), std::string::npos);
}

TEST(DevserviceSwitchPages, NamesStayStringLiterals) {
  for (const auto& page : {*switchPage("fxg.jinritemai.com", "/switch/shops", ""),
                           *switchPage("qianchuan.jinritemai.com", "/switch/ads", "")}) {
    EXPECT_EQ(page.find("<b>"), std::string::npos) << "markup in a name would end up as markup";
    EXPECT_EQ(page.find("<i>"), std::string::npos);
  }
  EXPECT_NE(switchPage("fxg.jinritemai.com", "/switch/shops", "")->find(R"("O'Brien \"小店\" \\ \u003cb>")"),
            std::string::npos);
}

}  // namespace
}  // namespace orvdev
