#pragma once
// A window's size under its autosave name, as {"width": w, "height": h}. GTK 4 leaves the
// position to the window manager, so only the size is kept; the size the window has when not
// maximised is its default size.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/user_defaults.h"
#include "util/json.h"

namespace orv {

class SizeMemory {
public:
  SizeMemory(GtkWindow* window, UserDefaults& defaults, std::string key, int minWidth, int minHeight)
      : window_(window), defaults_(defaults), key_(std::move(key)), minWidth_(minWidth), minHeight_(minHeight) {}
  ~SizeMemory() {
    if (pending_) g_source_remove(pending_);
  }
  SizeMemory(const SizeMemory&) = delete;
  SizeMemory& operator=(const SizeMemory&) = delete;

  // The saved size when there is a usable one.
  std::optional<std::pair<int, int>> saved() const {
    auto value = defaults_.get(key_);
    if (!value) return std::nullopt;
    auto w = integer(*value, "width"), h = integer(*value, "height");
    if (!w || !h || *w < minWidth_ || *h < minHeight_ || *w > 20000 || *h > 20000) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(*w), static_cast<int>(*h)};
  }

  // Saves after resizing has settled, and at once when asked.
  void follow() {
    auto changed = +[](GObject*, GParamSpec*, gpointer data) { static_cast<SizeMemory*>(data)->later(); };
    g_signal_connect(window_, "notify::default-width", G_CALLBACK(changed), this);
    g_signal_connect(window_, "notify::default-height", G_CALLBACK(changed), this);
  }
  void save() {
    if (pending_) g_source_remove(pending_), pending_ = 0;
    int w = 0, h = 0;
    gtk_window_get_default_size(window_, &w, &h);
    if (w < minWidth_ || h < minHeight_) return;
    const Json size{{"width", w}, {"height", h}};
    if (defaults_.get(key_) != size) defaults_.set(key_, size);
  }
  // Stops following; call before the window goes.
  void forget() { g_signal_handlers_disconnect_by_data(window_, this); }

private:
  void later() {
    if (pending_) g_source_remove(pending_);
    pending_ = g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<SizeMemory*>(data);
          self->pending_ = 0;
          self->save();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  GtkWindow* window_;
  UserDefaults& defaults_;
  std::string key_;
  int minWidth_, minHeight_;
  guint pending_ = 0;
};

}  // namespace orv
