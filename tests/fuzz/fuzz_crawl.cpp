// Crawl steps: the main crawl and a lane both get the input as their step reply, carry it out
// (open pages, run the script, wait, yield to the user) and get it again for the next steps.
// The input may hold up to three replies cut by "\n--\n", used in turn; the last one repeats.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/crawl.h"
#include "service/endpoints.h"
#include "shop_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv;
  const auto replies = fuzz::pieces(fuzz::asText(data, size));
  fuzz::ShopRig rig;
  ShopMonitor& m = rig.monitor();
  m.startCrawl();
  m.kickLane("ads");
  for (std::size_t round = 0; round < 4; ++round) {
    const std::string& reply = replies[std::min(round, replies.size() - 1)];
    // A script's result is the reply's own text, so it travels into the next step.
    for (auto& view : rig.views())
      view->answer = [&reply](const std::string&, const std::string&) { return ScriptResult{true, reply, ""}; };
    rig.answerAll(endpoints::crawlStep, reply);
    if (round == 1) {
      // The user works in the crawl's tab group: steps that touch it wait.
      m.watchUserInput();
      m.webState.currentKey = m.engine.crawls.main->tab.value_or("compass");
      m.userInput();
    }
    for (int s = 0; s < 4; ++s) rig.scheduler.advance(1.5);
  }
  // A step that never came back: the kick after the stall time starts the jobs again.
  rig.scheduler.advance(crawl::stallSeconds);
  m.kickCrawl();
  m.kickLane("ads");
  rig.answerAll(endpoints::crawlStep, replies.back());
  rig.scheduler.advance(1);
  return 0;
}
