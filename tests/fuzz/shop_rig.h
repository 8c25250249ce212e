#pragma once
// The unit tests' shop fixture for the engine's fuzz targets: a fresh one per input (its own
// temporary folder, fake engine, fake HTTP and virtual clock), so that no input sees what an
// earlier one left behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shops/tab_prefs.h"
#include "unit/shops_test_fixture.h"
#include "util/background_writer.h"

namespace orv::fuzz {

// Tabs the service made: an ads tab and a user tab, each on a store of its own.
inline constexpr const char* adsTab = "ads-qc";
inline constexpr const char* userTab = "x1";

class ShopRig : public test::ShopFixture {
public:
  ShopRig() {
    defaults->set(prefs::extraTabs,
                  Json::array({{{"key", adsTab}, {"name", "千川投放"}, {"url", "https://qianchuan.jinritemai.com/"},
                                {"own", true}, {"store", "11111111-2222-4333-8444-555555555555"}},
                               {{"key", userTab}, {"name", "我的店"}, {"url", "https://a.example/home"},
                                {"own", true}, {"store", "66666666-7777-4888-8999-aaaaaaaaaaaa"}}}));
    // The delegate's own rounds (heartbeat, status poll, cookie saves, scans) are not what the
    // targets drive, and over minutes of virtual time they would cost most of each run.
    for (auto id : d->timers) scheduler.cancel(id);
  }
  // Login saves go to the folder on the writer's thread: they end before the folder goes.
  ~ShopRig() { fileWriter().waitIdle(); }

  // Answers every open request to `path` with `body`, then runs what became due; how many.
  int answerAll(std::string_view path, const std::string& body) {
    int n = 0;
    const std::string tail = "/" + std::string(path);
    for (std::size_t i = 0; i < http.sent.size(); ++i) {
      auto& s = http.sent[i];
      // Native-API addresses are the base URL and the path; these paths take no query.
      if (s.answered || !s.request.url.ends_with(tail)) continue;
      http.answer(i, 200, body);
      ++n;
    }
    scheduler.runDue();
    return n;
  }
  // Every fake web view made so far that is still alive.
  std::vector<std::shared_ptr<test::FakeWebView>> views() {
    std::vector<std::shared_ptr<test::FakeWebView>> out;
    for (const auto& weak : engine->views)
      if (auto v = weak.lock()) out.push_back(std::move(v));
    return out;
  }
};

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at each "\n--\n": one piece per reply or reading a target hands out in turn.
inline std::vector<std::string> pieces(std::string_view text) {
  constexpr std::string_view cut = "\n--\n";
  std::vector<std::string> out;
  for (;;) {
    const auto at = text.find(cut);
    out.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + cut.size());
  }
}

}  // namespace orv::fuzz
