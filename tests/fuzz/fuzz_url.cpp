// The URL type on any text: parsing, its parts, and resolving the text against a parsed URL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = orv::Url::parse(text)) {
    (void)url->scheme();
    (void)url->host();
    (void)url->port();
    (void)url->path();
    (void)url->query();
    // What the type writes out must read back.
    if (!orv::Url::parse(url->str())) __builtin_trap();
  }
  static const auto base = orv::Url::parse("https://fxg.jinritemai.com/ffa/mshop/homepage/index?a=1");
  if (auto resolved = base->resolve(text)) (void)resolved->host();
  return 0;
}
