#include "platform/linux/spawn.h"

#include <glib.h>
#include <unistd.h>

namespace orv {

bool startDetachedProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<gchar*> args;
  for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD GLib forks twice, so the program outlives us unparented.
  const bool started = g_spawn_async(
      nullptr, args.data(), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                               G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL),
      +[](gpointer) { ::setsid(); }, nullptr, nullptr, &error);
  if (!started) {
    g_debug("could not start %s: %s", argv[0].c_str(), error->message);
    g_clear_error(&error);
  }
  return started;
}

}  // namespace orv
