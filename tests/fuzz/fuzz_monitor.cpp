// The monitoring plan: a tick gets the plan reply, the probe reads each page (text-length
// readings, the extract script's result) and posts it, and the ingest reply moves the run on.
// The input's pieces, cut by "\n--\n": the plan reply, the text-length reading (any JSON value;
// not JSON: the script failed), the extract script's result (a text) and the ingest reply.
#include <cstddef>
#include <cstdint>

#include "engine/monitor_runner.h"
#include "service/endpoints.h"
#include "shop_rig.h"
#include "web/page_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv;
  const auto in = fuzz::pieces(fuzz::asText(data, size));
  auto piece = [&in](std::size_t i, const char* fallback) { return i < in.size() ? in[i] : std::string(fallback); };
  const std::string plan = in[0];
  const auto reading = parseJson(piece(1, "4000"));
  const ScriptResult length = reading ? ScriptResult{true, *reading, ""} : ScriptResult{false, nullptr, "thrown"};
  const ScriptResult extracted{true, piece(2, R"({"text":"订单"})"), ""};
  const std::string ingest = piece(3, "{}");

  fuzz::ShopRig rig;
  ShopMonitor& m = rig.monitor();
  static const std::string textLength = scriptCall(pageScript("text_length.js"), Json::array());
  auto runTo = [&](double seconds) {
    const double end = rig.scheduler.now() + seconds;
    while (rig.scheduler.now() < end) {
      if (auto probe = std::static_pointer_cast<test::FakeWebView>(m.engine.run.probe); probe && !probe->answer)
        probe->answer = [&](const std::string& script, const std::string&) {
          return script == textLength ? length : extracted;
        };
      rig.answerAll(endpoints::monitorIngest, ingest);
      rig.scheduler.advance(1);
    }
  };
  m.tick(false);
  rig.answerAll(endpoints::monitorPlan, plan);
  runTo(120);
  // A second tick asks again, or leaves a run that is still busy alone.
  m.tick(false);
  rig.answerAll(endpoints::monitorPlan, plan);
  runTo(10);
  return 0;
}
