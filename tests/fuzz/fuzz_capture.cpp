// The capture router: the input as the body of an "orvcap" message, posted many times from
// every kind of sender (the main crawl's tab, a lane's tab, the probe while it reads a page,
// an ads tab and a view the monitor does not know) while the clock moves.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "shop_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv;
  const std::string_view text = fuzz::asText(data, size);
  // Any posted value arrives as JSON; bytes that are not JSON arrive as one text.
  const Json body = parseJson(text).value_or(Json(std::string(text)));

  fuzz::ShopRig rig;
  ShopMonitor& m = rig.monitor();
  const double now = rig.scheduler.now();
  // The jobs' and the probe's state as a crawl step and a plan would leave it.
  auto& main = *m.engine.crawls.main;
  main.running = true;
  main.tab = "compass";
  auto lane = std::make_shared<CrawlLane>("ads", now);
  lane->running = true;
  lane->tab = "jd";
  m.engine.crawls.lanes["ads"] = lane;
  m.ensureProbe();
  m.engine.run.busy = true;
  m.engine.run.current = Json{{"url", "https://fxg.jinritemai.com/p"}, {"id", 1}};

  std::shared_ptr<WebView> senders[] = {m.web("compass"), m.web("jd"), m.engine.run.probe, m.web(fuzz::adsTab),
                                        rig.engine->createView(WebViewConfig{}, {})};
  for (const auto& sender : senders)
    if (!sender) __builtin_trap();  // the set-up itself went wrong: nothing below would be tested
  ScriptMessage message;
  message.name = "orvcap";
  message.body = body;
  for (int i = 0; i < 12; ++i) {
    for (const auto& sender : senders) {
      message.view = sender;
      m.captured(message);
    }
    rig.scheduler.advance(15);
  }
  // A sender that is gone by the time its message is handled.
  message.view = std::weak_ptr<WebView>();
  m.captured(message);
  return 0;
}
