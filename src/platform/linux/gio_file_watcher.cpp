#include "platform/linux/gio_file_watcher.h"

#include <gio/gio.h>

#include <utility>

namespace orv {
namespace {

class GioFileWatch : public FileWatch {
public:
  GioFileWatch(GFileMonitor* monitor, std::function<void()> changed)
      : monitor_(monitor), changed_(std::move(changed)) {
    handler_ = g_signal_connect(monitor_, "changed", G_CALLBACK(&GioFileWatch::onChanged), this);
  }
  ~GioFileWatch() override {
    g_signal_handler_disconnect(monitor_, handler_);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }

private:
  static void onChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    switch (event) {
      case G_FILE_MONITOR_EVENT_CREATED:
      case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
      case G_FILE_MONITOR_EVENT_DELETED:
      case G_FILE_MONITOR_EVENT_MOVED_IN:
      case G_FILE_MONITOR_EVENT_MOVED_OUT:
      case G_FILE_MONITOR_EVENT_RENAMED:
        break;
      default:
        // Attribute changes and each partial write ("changed") are left out: a writer is
        // done when the hint or the rename arrives.
        return;
    }
    // Copied first: the callee may end this watch.
    auto changed = static_cast<GioFileWatch*>(data)->changed_;
    if (changed) changed();
  }

  GFileMonitor* monitor_;
  std::function<void()> changed_;
  gulong handler_ = 0;
};

}  // namespace

std::unique_ptr<FileWatch> GioFileWatcher::watch(const std::string& path, std::function<void()> changed) {
  GFile* file = g_file_new_for_path(path.c_str());
  // Moves are reported as such, so a file written elsewhere and renamed into place is seen.
  GFileMonitor* monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  if (!monitor) return nullptr;
  // The default rate limit (800 ms) applies to "changed" only, which is not used.
  return std::make_unique<GioFileWatch>(monitor, std::move(changed));
}

}  // namespace orv
