#include "shops/tab_address.h"

#include "engine/shop_monitor.h"
#include "util/text.h"

namespace orv {

std::optional<Url> shopTabAddress(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return std::nullopt;
  const std::string scheme = url->scheme();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return url;
}

std::optional<Url> ShopMonitor::tabPage(std::string_view text) {
  if (auto url = shopTabAddress(text)) return url;
  // Text that is no address at all is the caller's to ignore; another kind of address is
  // refused on purpose, and the service should hear why nothing opened.
  if (Url::parse(text)) log("打开页面：只在店铺界面里打开 http/https 网页，没有打开 " + firstCharacters(text, 80));
  return std::nullopt;
}

}  // namespace orv
