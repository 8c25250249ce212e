#include "platform/linux/sni_status_item.h"
#include "platform/linux/session_bus.h"
#include "util/text.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/linux/app_icon.h"
#include "platform/linux/dbus_menu.h"
#include "platform/linux/tray_badge.h"

namespace orv {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kCallTimeoutMs = 2000;
constexpr int kIconSize = 22;

constexpr const char* kIntrospection = R"(
<node>
  <interface name='org.kde.StatusNotifierItem'>
    <property name='Category' type='s' access='read'/>
    <property name='Id' type='s' access='read'/>
    <property name='Title' type='s' access='read'/>
    <property name='Status' type='s' access='read'/>
    <property name='WindowId' type='i' access='read'/>
    <property name='IconName' type='s' access='read'/>
    <property name='IconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionIconName' type='s' access='read'/>
    <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
    <property name='ItemIsMenu' type='b' access='read'/>
    <property name='Menu' type='o' access='read'/>
    <property name='XAyatanaLabel' type='s' access='read'/>
    <property name='XAyatanaLabelGuide' type='s' access='read'/>
    <method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>
    <method name='SecondaryActivate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>
    <method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>
    <method name='Scroll'><arg type='i' direction='in'/><arg type='s' direction='in'/></method>
    <signal name='NewTitle'/>
    <signal name='NewIcon'/>
    <signal name='NewToolTip'/>
    <signal name='NewStatus'><arg type='s'/></signal>
    <signal name='XAyatanaNewLabel'><arg type='s'/><arg type='s'/></signal>
  </interface>
</node>)";

// The application icon (a shopping bag) at the tray's size: ARGB32 in network byte order, as the
// protocol wants.
GVariant* bagPixmap() {
  // Decoded once: hosts read the property again at every new icon.
  static const std::vector<guchar> px = [] {
    std::vector<guchar> argb = appIconArgb(kIconSize);
    if (argb.size() != kIconSize * kIconSize * 4) argb.assign(kIconSize * kIconSize * 4, 0);
    return argb;
  }();
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add(&list, "(ii@ay)", kIconSize, kIconSize,
                        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, px.data(), px.size(), 1));
  return g_variant_builder_end(&list);
}


class SniStatusItem : public StatusItem, public std::enable_shared_from_this<SniStatusItem> {
 public:
  SniStatusItem(const StatusItemLook& look, CommandHandler onCommand)
      : look_(look), onCommand_(std::move(onCommand)), menu_(kMenuPath), tooltip_(madeValidUtf8(look.tooltip)) {
    static std::atomic<int> serial{0};
    busName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
               std::to_string(++serial);
  }

  ~SniStatusItem() override {
    if (connection_ != nullptr) {
      if (watchId_ != 0) g_bus_unwatch_name(watchId_);
      if (ownId_ != 0) g_bus_unown_name(ownId_);
      if (objectId_ != 0) g_dbus_connection_unregister_object(connection_, objectId_);
      g_object_unref(connection_);
    }
    g_cancellable_cancel(cancellable_);
    g_clear_object(&cancellable_);
  }

  bool start() {
    if (!sessionBusExists()) return false;
    GError* error = nullptr;
    // The shared session connection, which the dbusmenu server publishes on as well.
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (connection_ == nullptr) {
      g_debug("no session bus for the status item: %s", error->message);
      g_clear_error(&error);
      return false;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&SniStatusItem::onCall, &SniStatusItem::onGet,
                                                nullptr};
    objectId_ = g_dbus_connection_register_object(
        connection_, kItemPath, node->interfaces[0], &vtable,
        new std::weak_ptr<SniStatusItem>(weak_from_this()), &SniStatusItem::dropWeak, &error);
    g_dbus_node_info_unref(node);
    if (objectId_ == 0) {
      g_debug("status item not published: %s", error->message);
      g_clear_error(&error);
      return false;
    }
    ownId_ = g_bus_own_name_on_connection(connection_, busName_.c_str(),
                                          G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                          nullptr);
    // Registers now if a watcher runs, and again whenever one (re)starts.
    watchId_ = g_bus_watch_name_on_connection(
        connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &SniStatusItem::onWatcher,
        nullptr, new std::weak_ptr<SniStatusItem>(weak_from_this()), &SniStatusItem::dropWeak);
    return true;
  }

  void setTitle(const std::string& title) override {
    label_ = madeValidUtf8(title);
    emit("XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), ""));
  }

  void setTooltip(const std::string& text) override {
    std::string valid = madeValidUtf8(text);
    if (valid == tooltip_) return;
    tooltip_ = std::move(valid);
    emit("NewToolTip", nullptr);
  }

  void setBadge(std::int64_t count) override {
    // Counts that draw alike (150 and 160 both read "99+") need no new icon.
    if (badgeText(count) == badgeText(badge_)) {
      badge_ = count;
      return;
    }
    badge_ = count;
    emit("NewIcon", nullptr);
  }

  void setMenu(const std::vector<MenuRow>& rows) override {
    std::weak_ptr<SniStatusItem> weak = weak_from_this();
    menu_.setRows(rows, [weak](const std::string& command) {
      if (auto self = weak.lock()) self->onCommand_(command);
    });
  }

 private:
  static void dropWeak(gpointer data) { delete static_cast<std::weak_ptr<SniStatusItem>*>(data); }
  static std::shared_ptr<SniStatusItem> from(gpointer data) {
    return static_cast<std::weak_ptr<SniStatusItem>*>(data)->lock();
  }

  void emit(const char* signal, GVariant* parameters) {
    if (connection_ == nullptr) {
      if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
      return;
    }
    g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, signal,
                                  parameters, nullptr);
  }

  static void onWatcher(GDBusConnection* connection, const gchar*, const gchar*, gpointer data) {
    auto self = from(data);
    if (!self) return;
    g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->busName_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, self->cancellable_,
                           +[](GObject* source, GAsyncResult* result, gpointer) {
                             GError* error = nullptr;
                             GVariant* reply = g_dbus_connection_call_finish(
                                 G_DBUS_CONNECTION(source), result, &error);
                             if (reply != nullptr) g_variant_unref(reply);
                             if (error != nullptr) g_debug("tray watcher: %s", error->message);
                             g_clear_error(&error);
                           },
                           nullptr);
  }

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                     gpointer data) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    auto self = from(data);
    if (!self) return;
    // A plain click opens the window; the menu is the host's business.
    if (g_strcmp0(method, "Activate") == 0 && self->onCommand_)
      self->onCommand_(self->look_.activateCommand);
  }

  static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* property, GError**, gpointer data) {
    auto self = from(data);
    if (!self) return nullptr;
    const std::string p = property;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string("org.orvane.Shell");
    if (p == "Title") return g_variant_new_string(self->look_.tooltip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName" || p == "AttentionIconName") return g_variant_new_string("");
    if (p == "IconPixmap") return badgedPixmaps(bagPixmap(), self->badge_);
    if (p == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           self->tooltip_.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    if (p == "XAyatanaLabel") return g_variant_new_string(self->label_.c_str());
    if (p == "XAyatanaLabelGuide") return g_variant_new_string("");
    return nullptr;
  }

  StatusItemLook look_;
  CommandHandler onCommand_;
  DbusMenu menu_;
  std::string busName_;
  std::string label_;
  std::string tooltip_;
  std::int64_t badge_ = 0;
  GDBusConnection* connection_ = nullptr;
  GCancellable* cancellable_ = g_cancellable_new();
  guint objectId_ = 0, ownId_ = 0, watchId_ = 0;
};

}  // namespace

std::shared_ptr<StatusItem> makeSniStatusItem(const StatusItemLook& look, CommandHandler onCommand) {
  auto item = std::make_shared<SniStatusItem>(look, std::move(onCommand));
  if (!item->start()) return nullptr;
  return item;
}

}  // namespace orv
