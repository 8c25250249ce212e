// A status reply as the status poll applies it: menu, kicks, events, counts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/status_menu.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto status = orv::parseObject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!status) return 0;
  (void)orv::statusMenu(&*status);
  (void)orv::statusKicks(*status);
  for (const auto& n : orv::statusEvents(*status)) (void)orv::notifySendArgv(n.title, n.body);
  const std::int64_t unread = orv::unreadCount(*status);
  (void)orv::dockBadge(unread);
  (void)orv::launcherCount(unread);
  (void)orv::statusTitle(unread);
  return 0;
}
