// Page-made tray icons on Linux: each icon is a StatusNotifierItem with its
// menu as a com.canonical.dbusmenu object, exported with GIO's D-Bus on the
// session bus over a connection of its own (so that the icon's bus name goes
// away with it, which every tray host notices) and registered with the
// desktop's StatusNotifierWatcher. Without a watcher and a tray host there is no tray:
// making an icon fails, saying so.
#include <functional>
#include <map>

#include "backend/page_menu.hpp"
#include "backend/tray.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/png.hpp"
#include "platform/gtk/standard_items.hpp"

namespace shell::detail::backend {
namespace {

using gtk::adopt;
using gtk::GObjectPtr;
using gtk::state;
using Kind = PageMenuItem::Kind;

constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_INTERFACE = "com.canonical.dbusmenu";
// Registration, the LayoutUpdated signal and the item's Menu property all use this one path; hosts
// find the menu by following the property.
constexpr const char* MENU_PATH = "/MenuBar";
// How long making an icon waits for the bus; the page's call waits as long.
constexpr int CALL_TIMEOUT_MS = 2000;

// GDBus checks calls and property reads against these signatures before a handler runs, so the
// handlers can unpack arguments with fixed format strings. Changing a signature here means
// changing the matching g_variant_get or g_variant_new below.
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
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/>
   <arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" direction="in"/><arg type="as" direction="in"/>
   <arg type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/>
   <arg type="u" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/>
  </method>
  <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
  <method name="AboutToShowGroup">
   <arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
  <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  <signal name="ItemActivationRequested"><arg type="i"/><arg type="u"/></signal>
 </interface>
</node>)xml";

// Parsed on first use and kept for the life of the process, because the interface descriptions
// handed to the registrations point into it.
GDBusNodeInfo* introspection() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
  return info;
}

// Takes over the error and frees it, so the caller's pointer is dead afterwards; the callers here
// return at once. Null gives a general text.
std::string take_message(GError* error) {
  std::string out = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return out;
}

// Looks for the very same object, by address, in the menu and then in each submenu. Two items with
// equal text are still different items.
bool holds(const PageMenu& menu, const PageMenuItem* item, std::size_t depth = 0) {
  // Ends the search in a menu nested too deeply, or one that contains itself, instead of running
  // out of stack. The top menu is depth 0.
  if (depth > MAX_MENU_DEPTH) return false;
  for (const auto& i : menu.items)
    if (i.get() == item || (i->submenu && holds(*i->submenu, item, depth + 1))) return true;
  return false;
}

// Declared ahead because live() names the type before its definition.
class SniTray;
// Live icons by serial: a D-Bus call carries the serial, never a pointer,
// so one that arrives after its icon went finds nothing.
std::map<std::uint64_t, SniTray*>& live() {
  static std::map<std::uint64_t, SniTray*> trays;
  return trays;
}

// One icon on the bus, serving both the item and its menu over a connection it owns. The static
// on_ functions are the entry points GDBus calls; they turn the serial back into an object and
// pass the work to the members. Between calls the page's TrayIcon is held weakly, so each entry
// locks it again and deals with null.
class SniTray final : public TrayNative {
 public:
  SniTray(const std::shared_ptr<TrayIcon>& icon, GObjectPtr<GDBusConnection> bus,
          std::string app_id)
      : icon_(icon), bus_(std::move(bus)), app_id_(std::move(app_id)) {
    static std::uint64_t next = 0;
    // Serials start at 1 and are not reused when an icon goes, so a late call cannot reach a newer
    // icon by mistake.
    serial_ = ++next;
    live()[serial_] = this;
  }

  ~SniTray() override {
    // Taken out of the map before anything else, so that callbacks arriving from now on find
    // nothing.
    live().erase(serial_);
    // A start() that failed midway leaves one or both of these at 0, meaning there is nothing to
    // unregister.
    if (item_registration_) g_dbus_connection_unregister_object(bus_.get(), item_registration_);
    if (menu_registration_) g_dbus_connection_unregister_object(bus_.get(), menu_registration_);
    // The bus name goes with the connection: hosts drop the icon.
    g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
  }

  // Exports both objects before telling the watcher, since a host may read the item and its menu
  // as soon as it is announced. On failure nothing is undone here: the caller drops the object and
  // the destructor cleans up.
  std::expected<void, std::string> start() {
    GError* error = nullptr;
    static const GDBusInterfaceVTable ITEM = {on_item_method, on_item_property, nullptr, {}};
    static const GDBusInterfaceVTable MENU = {on_menu_method, on_menu_property, nullptr, {}};
    auto* info = introspection();
    item_registration_ = g_dbus_connection_register_object(
        bus_.get(), ITEM_PATH, g_dbus_node_info_lookup_interface(info, ITEM_INTERFACE), &ITEM,
        GUINT_TO_POINTER(serial_), nullptr, &error);
    if (!item_registration_) return std::unexpected(take_message(error));
    // The same error variable serves all three calls, which works because each failure returns at
    // once and so it is still null here.
    menu_registration_ = g_dbus_connection_register_object(
        bus_.get(), MENU_PATH, g_dbus_node_info_lookup_interface(info, MENU_INTERFACE), &MENU,
        GUINT_TO_POINTER(serial_), nullptr, &error);
    if (!menu_registration_) return std::unexpected(take_message(error));

    // Blocks until the watcher answers or CALL_TIMEOUT_MS has passed. The unique name is sent
    // because this connection owns no well-known one.
    auto* registered = g_dbus_connection_call_sync(
        bus_.get(), WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierItem",
        g_variant_new("(s)", g_dbus_connection_get_unique_name(bus_.get())), nullptr,
        G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
    if (!registered)
      return std::unexpected("the StatusNotifierWatcher refused the icon: " + take_message(error));
    g_variant_unref(registered);
    return {};
  }

  // The icon, title and tooltip signals say only that something changed, and hosts then read the
  // property. The status signal carries the new value and the menu signal a new revision.
  void changed(Change what) override {
    switch (what) {
      case Change::icon:
        return signal(ITEM_PATH, ITEM_INTERFACE, "NewIcon", nullptr);
      case Change::title:
        return signal(ITEM_PATH, ITEM_INTERFACE, "NewTitle", nullptr);
      case Change::tooltip:
        return signal(ITEM_PATH, ITEM_INTERFACE, "NewToolTip", nullptr);
      case Change::status:
        return signal(ITEM_PATH, ITEM_INTERFACE, "NewStatus",
                      g_variant_new("(s)", status().c_str()));
      case Change::menu:
        // Raised before the signal, so the number announced is the one a following GetLayout
        // returns: the first change sends 2. The 0 beside it is the parent whose layout changed,
        // here the whole menu.
        ++revision_;
        return signal(MENU_PATH, MENU_INTERFACE, "LayoutUpdated",
                      g_variant_new("(ui)", revision_, 0));
    }
  }

 private:
  // Consumes args if it is floating; null sends no arguments.
  void signal(const char* path, const char* interface, const char* name, GVariant* args) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, path, interface, name, args, nullptr);
  }

  std::string status() const {
    const auto icon = icon_.lock();
    return icon && icon->visible ? "Active" : "Passive";
  }

  // The pointer is a number in disguise and must never be dereferenced. Null means the icon is
  // gone.
  static SniTray* find(gpointer serial) {
    const auto it = live().find(GPOINTER_TO_UINT(serial));
    return it == live().end() ? nullptr : it->second;
  }

  // Gives an empty but fully typed array for null, which the overlay, attention and tooltip
  // pictures use.
  static GVariant* pixmaps(const std::shared_ptr<const Image>& image) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (image) {
      // Needed only until the end of this block, as the byte array made from it is a copy.
      const auto argb = argb32_network_order(*image);
      g_variant_builder_add(
          &list, "(ii@ay)", static_cast<gint32>(image->width), static_cast<gint32>(image->height),
          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    return g_variant_builder_end(&list);
  }

  // Returns a floating value for the caller to hand on, or null once the icon is gone. The last
  // line serves the remaining declared names, which are all strings.
  GVariant* item_property(const std::string& name) const {
    const auto icon = icon_.lock();
    if (!icon) return nullptr;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(app_id_.c_str());
    if (name == "Title") return g_variant_new_string(icon->title.c_str());
    if (name == "Status") return g_variant_new_string(status().c_str());
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmaps(icon->icon);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps(nullptr);
    // The tooltip text goes into the third field, the title; icon name, pictures and description
    // stay empty.
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr), icon->tooltip.c_str(), "");
    // A left click opens the menu only if there is one; otherwise hosts are told false and a click
    // arrives as Activate.
    if (name == "ItemIsMenu") return g_variant_new_boolean(icon->menu_on_left_click && icon->menu);
    if (name == "Menu") return g_variant_new_object_path(icon->menu ? MENU_PATH : "/");
    return g_variant_new_string("");  // the icon, overlay and attention names: none
  }

  // GDBus needs a value or an error, never neither, so null from any cause becomes an error. The
  // guard stops an exception from passing into GLib's C code.
  static GVariant* on_item_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* name, GError** error, gpointer serial) noexcept {
    auto* tray = find(serial);
    GVariant* value = tray ? glib::guarded("a tray icon property", static_cast<GVariant*>(nullptr),
                                           [&] { return tray->item_property(name); })
                           : nullptr;
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the icon is gone");
    return value;
  }

  static void on_item_method(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer serial) noexcept {
    auto* tray = find(serial);
    // Holding the shared pointer here keeps the icon alive while its event is delivered.
    const auto icon = tray ? tray->icon_.lock() : nullptr;
    if (icon && state().core) {
      const std::string_view m = method;
      // Scroll is the one declared method left for the last case.
      const char* type = m == "Activate"            ? "click"
                         : m == "SecondaryActivate" ? "middle_click"
                         : m == "ContextMenu"       ? "context_menu"
                                                    : "scroll";
      glib::guarded("a tray icon event", [&] {
        state().core->events.deliver(TRAY_EVENT, {{"id", icon->id}, {"type", type}},
                                     std::string_view(icon->window));
      });
    }
    // Reached whether or not an event went out, since a call without a reply would leave the host
    // waiting for its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // The dbusmenu side: item 0 is the menu itself; the others get numbers as
  // hosts first see them, kept for as long as the icon lives.
  std::int32_t number_of(const std::shared_ptr<PageMenuItem>& item) {
    const auto it = numbers_.find(item.get());
    if (it != numbers_.end()) return it->second;
    const std::int32_t n = next_number_++;
    numbers_[item.get()] = n;
    items_[n] = item;
    return n;
  }

  // The item numbered `n` if it is still in this icon's menu.
  std::shared_ptr<PageMenuItem> item_numbered(std::int32_t n) const {
    const auto icon = icon_.lock();
    const auto it = items_.find(n);
    // Number 0 is never in items_, so callers that accept the menu itself handle it before asking
    // here.
    if (!icon || !icon->menu || it == items_.end()) return nullptr;
    auto item = it->second.lock();
    // Being alive is not enough: something else may still hold an item that was taken out of the
    // menu, and a click on it must do nothing. The search runs on each lookup because the menu can
    // change between calls.
    return item && holds(*icon->menu, item.get()) ? item : nullptr;
  }

  // Null stands for the menu itself, number 0. Properties left at the protocol's defaults are not
  // sent, such as visible for an ordinary item.
  static GVariant* item_properties(const PageMenuItem* item,
                                   const std::function<bool(const char*)>& wanted) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    // Takes over each floating value: a wanted one goes into the dictionary, and one nobody asked
    // for is sunk and released at once so that it does not leak.
    const auto add = [&](const char* name, GVariant* value) {
      if (wanted(name))
        g_variant_builder_add(&props, "{sv}", name, value);
      else
        g_variant_unref(g_variant_ref_sink(value));
    };
    // The menu itself has children-display as its only property.
    if (!item) {
      add("children-display", g_variant_new_string("submenu"));
      return g_variant_builder_end(&props);
    }
    switch (item->kind) {
      case Kind::separator:
        add("type", g_variant_new_string("separator"));
        break;
      case Kind::predefined:
        // A standard item without a label here is hidden, not left out, so the other items keep
        // their places.
        if (auto label = gtk::standard_item_label(item->predefined))
          add("label", g_variant_new_string(gtk::literal_menu_label(*label).c_str()));
        else
          add("visible", g_variant_new_boolean(FALSE));
        break;
      // Covers the kinds that carry the page's own text. The label is made literal first so that
      // its characters are not read as menu markup.
      default:
        add("label", g_variant_new_string(gtk::literal_menu_label(item->text).c_str()));
        add("enabled", g_variant_new_boolean(item->enabled));
        if (item->kind == Kind::check) {
          add("toggle-type", g_variant_new_string("checkmark"));
          // 1 is checked and 0 unchecked. The state is read from the item on each request, so
          // hosts see a new one after they read again.
          add("toggle-state", g_variant_new_int32(item->checked ? 1 : 0));
        }
        if (item->kind == Kind::submenu) add("children-display", g_variant_new_string("submenu"));
        if (item->icon) {
          const auto png = gtk::png_of(*item->icon);
          // An icon that gave no PNG bytes is left out, and the item is shown with its label
          // alone.
          if (!png.empty())
            add("icon-data",
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, png.data(), png.size(), 1));
        }
    }
    return g_variant_builder_end(&props);
  }

  // Builds the (number, properties, children) triple, calling itself for each child and wrapping
  // the result in a variant, as the recursive type requires. Children are numbered on the way, so
  // a host can name only items it has been sent.
  GVariant* layout(std::int32_t number, const PageMenuItem* item, const PageMenu* children,
                   std::int32_t depth, const std::function<bool(const char*)>& wanted,
                   std::size_t level = 0) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("av"));
    // depth counts down and level counts up. Depth 0 gives the item alone; depth 1 gives its
    // children, each called with 0 and so without their own; -1 stays -1 all the way, and then
    // level alone ends the recursion.
    if (children && depth != 0 && level < MAX_MENU_DEPTH)
      for (const auto& child : children->items)
        g_variant_builder_add(&list, "v",
                              layout(number_of(child), child.get(), child->submenu.get(),
                                     depth < 0 ? depth : depth - 1, wanted, level + 1));
    return g_variant_new("(i@a{sv}@av)", number, item_properties(item, wanted),
                         g_variant_builder_end(&list));
  }

  // Reached from Event and EventGroup after they have replied. Standard items go their own way;
  // the others need the core, and separators, submenus and disabled items do nothing.
  void activate(const std::shared_ptr<PageMenuItem>& item) {
    if (item->kind == Kind::predefined) return gtk::activate_standard_item(item->predefined);
    // enabled is checked again here because a host may send a click it made before it learned that
    // the item was disabled.
    if (item->kind == Kind::separator || item->kind == Kind::submenu || !item->enabled) return;
    if (!state().core) return;
    activate_page_item(*state().core, *item);
    sync_item_action(*item);
    // The check mark is part of what hosts have cached, so they are told to read the menu again.
    if (item->kind == Kind::check) changed(Change::menu);
  }

  // An empty list means all properties, as the protocol has it. The names are copied into strings
  // because the iterator lends pointers into the variant, and GetLayout releases that variant
  // before it uses the filter.
  static std::function<bool(const char*)> filter(GVariant* names) {
    std::vector<std::string> list;
    GVariantIter iter;
    const char* name = nullptr;
    g_variant_iter_init(&iter, names);
    while (g_variant_iter_next(&iter, "&s", &name)) list.emplace_back(name);
    return [list = std::move(list)](const char* n) {
      return list.empty() || std::ranges::find(list, n) != list.end();
    };
  }

  // Each branch must answer the invocation exactly once and not touch it, or anything borrowed
  // from args, after that.
  void on_menu_call(const std::string& method, GVariant* args, GDBusMethodInvocation* invocation) {
    const auto icon = icon_.lock();
    // Borrowed from icon, which stays locked for the whole call. With no icon or no menu it is
    // null, and GetLayout then returns an item 0 without children.
    const PageMenu* root = icon ? icon->menu.get() : nullptr;
    // The text is passed through "%s" so that it is never taken as a format string.
    const auto bad = [&](const char* why) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "%s", why);
    };
    if (method == "GetLayout") {
      gint32 parent = 0, depth = -1;
      GVariant* names = nullptr;
      g_variant_get(args, "(ii@as)", &parent, &depth, &names);
      const auto wanted = filter(names);
      g_variant_unref(names);
      // The menu itself has no PageMenuItem, so it is laid out from root with a null item. Any
      // other parent must still be in the menu, and its own submenu supplies the children.
      if (parent == 0)
        return g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(u@(ia{sv}av))", revision_, layout(0, nullptr, root, depth, wanted)));
      const auto item = item_numbered(parent);
      if (!item) return bad("no such menu item");
      return g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(u@(ia{sv}av))", revision_,
                        layout(parent, item.get(), item->submenu.get(), depth, wanted)));
    }
    if (method == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(args, "(@ai@as)", &ids, &names);
      const auto wanted = filter(names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      GVariantIter iter;
      gint32 n = 0;
      g_variant_iter_init(&iter, ids);
      // Unknown numbers are skipped without an error: a request for 0, 3 and 99, with 99 gone,
      // returns two entries. An empty list of ids returns an empty array.
      while (g_variant_iter_next(&iter, "i", &n)) {
        if (n == 0) {
          g_variant_builder_add(&out, "(i@a{sv})", n, item_properties(nullptr, wanted));
        } else if (const auto item = item_numbered(n)) {
          g_variant_builder_add(&out, "(i@a{sv})", n, item_properties(item.get(), wanted));
        }
      }
      g_variant_unref(ids);
      g_variant_unref(names);
      return g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    }
    if (method == "GetProperty") {
      gint32 n = 0;
      const char* name = nullptr;
      g_variant_get(args, "(i&s)", &n, &name);
      // Past the next check, a null item can only mean number 0.
      const auto item = n == 0 ? nullptr : item_numbered(n);
      if (n != 0 && !item) return bad("no such menu item");
      const std::string wanted_name = name;
      // Builds the dictionary with a filter that lets one name through, so it holds one entry or
      // none, and none means there is no such property.
      GVariant* props =
          item_properties(item.get(), [&](const char* p) { return wanted_name == p; });
      GVariant* value = g_variant_lookup_value(props, name, nullptr);
      g_variant_unref(g_variant_ref_sink(props));
      if (!value) return bad("no such property");
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }
    if (method == "Event") {
      gint32 n = 0;
      const char* event = nullptr;
      g_variant_get(args, "(i&svu)", &n, &event, nullptr, nullptr);
      // Copied because event points into args, which belong to the invocation and may be freed by
      // the reply below, before the comparison.
      const std::string kind = event;
      const auto item = item_numbered(n);
      if (!item) return bad("no such menu item");
      // The reply goes out before the click is carried out, so the host is not held up by what the
      // item does.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (kind == "clicked") activate(item);
      return;
    }
    if (method == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(args, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      // Clicks are gathered first and carried out after the reply. The shared pointers keep the
      // items alive even if an earlier click in the group changes the menu.
      std::vector<std::shared_ptr<PageMenuItem>> clicked;
      gint32 n = 0;
      const char* event = nullptr;
      GVariant* data = nullptr;
      guint32 stamp = 0;
      // Each turn lends event and hands over data, which has to be released before the next. For
      // clicks on 2, 99 and 3, with 99 gone, the reply lists 99, then 2 and 3 are activated in
      // that order.
      while (g_variant_iter_next(events, "(i&svu)", &n, &event, &data, &stamp)) {
        const auto item = item_numbered(n);
        if (!item)
          g_variant_builder_add(&errors, "i", n);
        else if (std::string_view(event) == "clicked")
          clicked.push_back(item);
        g_variant_unref(data);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      for (const auto& item : clicked) activate(item);
      return;
    }
    // False says the menu needs no new read before it opens: changes are announced by
    // LayoutUpdated when they happen.
    if (method == "AboutToShow")
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    // No updates needed and no errors. The element type is given because an empty array has
    // nothing to derive it from.
    if (method == "AboutToShowGroup")
      return g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                        g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    bad("unknown method");
  }

  static void on_menu_method(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant* args, GDBusMethodInvocation* invocation,
                             gpointer serial) noexcept {
    auto* tray = find(serial);
    // Answered here because without an object there is no on_menu_call to do it.
    if (!tray) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                            "the icon is gone");
      return;
    }
    glib::guarded("a tray menu call", [&] { tray->on_menu_call(method, args, invocation); });
  }

  // These values are the same for all icons and never change, so the serial is not looked up and
  // no error is set.
  static GVariant* on_menu_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* name, GError**, gpointer) noexcept {
    const std::string_view n = name;
    if (n == "Version") return g_variant_new_uint32(3);
    if (n == "TextDirection") return g_variant_new_string("ltr");
    if (n == "Status") return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);  // IconThemePath
  }

  // Weak so that an exported icon does not keep the page's icon alive.
  std::weak_ptr<TrayIcon> icon_;
  GObjectPtr<GDBusConnection> bus_;
  std::string app_id_;
  std::uint64_t serial_ = 0;
  // These two are 0 until registered, which is how the destructor knows what to undo.
  guint item_registration_ = 0;
  guint menu_registration_ = 0;
  guint32 revision_ = 1;
  // The two maps are the two directions: an item's address to its number when a layout is built,
  // and a number back to the item when a host names one.
  std::map<const PageMenuItem*, std::int32_t> numbers_;
  std::map<std::int32_t, std::weak_ptr<PageMenuItem>> items_;
  // Starts at 1 because 0 is the menu itself.
  std::int32_t next_number_ = 1;
};

}  // namespace

// Checks for a bus, a watcher and a host in that order, then builds the icon, so each failure gets
// its own message. All calls here block.
std::expected<std::unique_ptr<TrayNative>, std::string> export_tray(
    const std::shared_ptr<TrayIcon>& icon, const std::string& app_id) {
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return std::unexpected("no tray: no session bus (" + take_message(error) + ")");
  // A new connection instead of the shared one, because closing it is what removes the icon. The
  // flags make it log in as a client and say hello to the bus, which gives it the unique name sent
  // to the watcher.
  auto bus = adopt(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  g_free(address);
  if (!bus)
    return std::unexpected("no tray: cannot reach the session bus (" + take_message(error) + ")");
  // Losing the session bus should cost the icon, not end the whole process.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  // The no-auto-start flag keeps this question from launching a watcher where none is running.
  auto* answer = g_dbus_connection_call_sync(
      bus.get(), WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", WATCHER, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, &error);
  if (!answer)
    return std::unexpected("no tray on this desktop: no StatusNotifierWatcher answers (" +
                           take_message(error) + ")");
  GVariant* host = nullptr;
  g_variant_get(answer, "(v)", &host);
  // The type is checked first because the property arrives in a variant that could hold anything,
  // and g_variant_get_boolean accepts only a boolean.
  const bool has_host =
      g_variant_is_of_type(host, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(host);
  g_variant_unref(host);
  g_variant_unref(answer);
  if (!has_host) return std::unexpected("no tray on this desktop: no tray host is registered");
  auto tray = std::make_unique<SniTray>(icon, std::move(bus), app_id);
  // On failure tray is destroyed on return, which removes whatever was exported and closes the
  // connection.
  if (auto started = tray->start(); !started) return std::unexpected(started.error());
  return tray;
}

// Tells each icon's hosts, whether or not its own menu changed. changed() only emits a signal, so
// the map stays as it is during the loop.
void tray_menus_changed() {
  for (auto& [serial, tray] : live()) tray->changed(TrayNative::Change::menu);
}

}  // namespace shell::detail::backend
