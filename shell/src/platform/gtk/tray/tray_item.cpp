/*
 * Answers a tray host's D-Bus calls for a page's icon and tells hosts when the icon changes.
 * start() exports the item and then its menu, and register_with_watcher() announces the
 * connection, so start() has to come first. Property reads pass through on_property to property(),
 * clicks pass through on_method to event() and on to the delegate, and changes leave through
 * changed(). The bus callbacks are static and find their item by serial in live(), where the
 * constructor enters it and the destructor removes it. The icon itself is held weakly, so it can
 * be gone while its item is still found.
 */
#include "platform/gtk/tray/tray_item.hpp"

#include <map>

#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/tray/dbus_call.hpp"
#include "platform/gtk/tray/pixels.hpp"

namespace shell::gtk {
namespace {

constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";

// GLib checks incoming calls against this description before the handlers run. A method added here
// without a branch in event() would count as a scroll, and a property without one in property()
// would read as an empty string.
constexpr const char* INTROSPECTION = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg type="s"/></signal>
 </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
  return g_dbus_node_info_lookup_interface(info, ITEM_INTERFACE);
}

// Live items by serial: a bus callback carries the serial, never a pointer,
// so one that arrives after its item went finds nothing.
std::map<std::uint64_t, TrayItem*>& live() {
  // Never deleted, so an item destroyed during program exit can still erase itself.
  static std::map<std::uint64_t, TrayItem*> items;
  return items;
}

// One (width, height, bytes) entry, or an empty array for a null image, so the reply keeps its
// declared type. A 2x1 image gives (2, 1, 8 bytes).
GVariant* pixmaps(const std::shared_ptr<const detail::Image>& image) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (image) {
    const auto argb = argb32_network_order(*image);
    // The fixed array copies the bytes, so `argb` may end with this block.
    g_variant_builder_add(
        &list, "(ii@ay)", static_cast<gint32>(image->width), static_cast<gint32>(image->height),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  return g_variant_builder_end(&list);
}

}  // namespace

TrayItem* TrayItem::find(std::uint64_t serial) {
  const auto it = live().find(serial);
  return it == live().end() ? nullptr : it->second;
}

// Walks the live map itself: nothing reached from changed() may create or destroy an item here,
// since erasing the current entry would invalidate the loop.
void TrayItem::each_changed(Change what) {
  for (auto& [serial, item] : live()) item->changed(what);
}

// The result points into the item and dies with it; look it up again in each callback rather than
// keeping it.
MenuServer* menu_server_of(std::uint64_t serial) {
  auto* item = TrayItem::find(serial);
  return item ? &item->menu() : nullptr;
}

// The menu borrows the raw connection, which works because bus_ is declared before menu_: it is
// set first and released last. Serials start at 1, so 0 names no item.
TrayItem::TrayItem(const std::shared_ptr<detail::TrayIcon>& icon, GObjectPtr<GDBusConnection> bus,
                   std::string app_id)
    : icon_(icon), bus_(std::move(bus)), app_id_(std::move(app_id)), menu_(icon, bus_.get()) {
  static std::uint64_t next = 0;
  serial_ = ++next;
  live()[serial_] = this;
}

// The entry goes first, so callbacks still under way find nothing.
TrayItem::~TrayItem() {
  live().erase(serial_);
  if (watch_) g_bus_unwatch_name(watch_);
  // The bus name goes with the connection: hosts drop the icon.
  g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
}

// If the menu fails to start, the item stays exported until this object is destroyed.
std::expected<void, std::string> TrayItem::start() {
  static const GDBusInterfaceVTable VTABLE = {on_method, on_property, nullptr, {}};
  auto exported = ExportedObject::make(bus_.get(), ITEM_PATH, interface_info(), &VTABLE,
                                       GUINT_TO_POINTER(serial_));
  if (!exported) return std::unexpected(exported.error());
  exported_ = std::move(*exported);
  return menu_.start(serial_);
}

// The answer may come after the item has gone, so the callback carries the serial instead of
// `this`. `done` runs once for each answer, whichever branch is taken.
void TrayItem::register_with_watcher(std::function<void(std::expected<void, std::string>)> done) {
  call_async(bus_.get(), WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierItem",
             g_variant_new("(s)", g_dbus_connection_get_unique_name(bus_.get())), nullptr,
             G_DBUS_CALL_FLAGS_NONE, WATCHER_TIMEOUT_MS,
             [serial = serial_, done = std::move(done)](CallAnswer answer) {
               auto* item = find(serial);
               if (!answer)
                 return done(std::unexpected("the StatusNotifierWatcher refused the icon: " +
                                             answer.error()));
               if (!item) return done(std::unexpected("the icon is gone"));
               // Only a first success starts the watch; later registrations reuse it, so a watcher
               // that never accepted the icon is not asked again from here.
               if (!item->watch_)
                 item->watch_ = g_bus_watch_name_on_connection(
                     item->bus_.get(), WATCHER, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                     nullptr, GUINT_TO_POINTER(serial), nullptr);
               done({});
             });
}

// With owner ":1.5" first, the name is only stored; when ":1.9" later takes over, the item
// registers again. A repeat of the same owner does nothing.
void TrayItem::on_watcher_appeared(GDBusConnection*, const char*, const char* owner,
                                   gpointer serial) noexcept {
  auto* item = find(GPOINTER_TO_UINT(serial));
  if (!item || item->watcher_owner_ == owner) return;
  // The first owner seen is the one the item just registered with.
  const bool again = !item->watcher_owner_.empty();
  // Stored before the new attempt, so a refusal is logged and not retried until yet another owner
  // appears.
  item->watcher_owner_ = owner;
  if (again)
    glib::guarded("registering a tray icon again", [&] {
      item->register_with_watcher([](std::expected<void, std::string> registered) {
        if (!registered) g_message("tray icon: %s", registered.error().c_str());
      });
    });
}

// No destination is named, so the signal goes out to whoever listens. Floating `args` are consumed
// by the call.
void TrayItem::signal(const char* name, GVariant* args) {
  g_dbus_connection_emit_signal(bus_.get(), nullptr, ITEM_PATH, ITEM_INTERFACE, name, args,
                                nullptr);
}

// Apart from NewStatus, the item's signals carry no value; hosts read the property again.
void TrayItem::changed(Change what) {
  switch (what) {
    case Change::icon:
      return signal("NewIcon", nullptr);
    case Change::title:
      return signal("NewTitle", nullptr);
    case Change::tooltip:
      return signal("NewToolTip", nullptr);
    case Change::status:
      return signal("NewStatus", g_variant_new("(s)", status().c_str()));
    case Change::menu:
      return menu_.layout_changed();
  }
}

std::string TrayItem::status() const {
  const auto icon = icon_.lock();
  return icon && icon->visible ? "Active" : "Passive";
}

// Null means only that the icon is gone, which on_property turns into an error. Every other name
// gets a value.
GVariant* TrayItem::property(const std::string& name) const {
  const auto icon = icon_.lock();
  if (!icon) return nullptr;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(app_id_.c_str());
  if (name == "Title") return g_variant_new_string(icon->title.c_str());
  if (name == "Status") return g_variant_new_string(status().c_str());
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps(icon->icon);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps(nullptr);
  if (name == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr), icon->tooltip.c_str(), "");
  if (name == "ItemIsMenu") return g_variant_new_boolean(icon->menu_on_left_click && icon->menu);
  // An object path may not be empty, so "/" stands for having no menu.
  if (name == "Menu") return g_variant_new_object_path(icon->menu ? MENU_PATH : "/");
  return g_variant_new_string("");  // the icon, overlay and attention names: none
}

// GLib needs either a value or a set error. Null covers a missing item, a missing icon and an
// exception in property(), and all three give the same error.
GVariant* TrayItem::on_property(GDBusConnection*, const char*, const char*, const char*,
                                const char* name, GError** error, gpointer serial) noexcept {
  auto* item = find(GPOINTER_TO_UINT(serial));
  GVariant* value = item ? glib::guarded("a tray icon property", static_cast<GVariant*>(nullptr),
                                         [&] { return item->property(name); })
                         : nullptr;
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the icon is gone");
  return value;
}

void TrayItem::event(const char* method) {
  const auto icon = icon_.lock();
  auto* d = delegate();
  if (!icon || !d) return;
  using detail::TrayAction;
  // A view, so that == compares the text and not the pointers.
  const std::string_view m = method;
  const auto action = m == "Activate"            ? TrayAction::click
                      : m == "SecondaryActivate" ? TrayAction::middle_click
                      : m == "ContextMenu"       ? TrayAction::context_menu
                                                 : TrayAction::scroll;
  // The locked `icon` keeps the object alive while the delegate runs, even if the page drops it
  // meanwhile.
  d->tray_acted(*icon, action);
}

void TrayItem::on_method(GDBusConnection*, const char*, const char*, const char*,
                         const char* method, GVariant*, GDBusMethodInvocation* invocation,
                         gpointer serial) noexcept {
  // Replies before acting, so the host gets its answer without waiting for the delegate, and also
  // when the item is gone or the event throws.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (auto* item = find(GPOINTER_TO_UINT(serial)))
    glib::guarded("a tray icon event", [&] { item->event(method); });
}

}  // namespace shell::gtk
