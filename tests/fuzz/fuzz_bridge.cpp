// The page bridge: any JSON a service page posts to "orv", read into a command and carried out
// on a launched delegate whose shop monitor runs on the fake engine.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "app/page_bridge.h"
#include "shop_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv;
  auto body = parseJson(fuzz::asText(data, size));
  if (!body) return 0;
  // What is reported for an unknown action must still be something the service can be sent.
  if (auto command = readBridgeMessage(*body))
    if (auto* unknown = std::get_if<bridge::Unknown>(&*command))
      if (!serialise(unknownActionReport(unknown->action))) __builtin_trap();

  fuzz::ShopRig rig;
  rig.monitor();
  rig.d->userContentController(*body);
  rig.scheduler.advance(1);
  // Twice: a second message finds what the first one opened (windows, tabs, a quit under way).
  rig.d->userContentController(*body);
  rig.scheduler.advance(2);
  return 0;
}
