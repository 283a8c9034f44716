/*
 * Serves a tray icon's menu on the session bus as a com.canonical.dbusmenu object, so that the
 * tray host can draw it and report clicks. An incoming call carries a serial, by which the server
 * is looked up before the call is passed on. Items are known to the host by numbers, handed out as
 * a layout first reaches them; 0 is the menu itself. Later requests and clicks name those numbers,
 * and each is checked against the icon's present menu before it is used. When the menu changes, a
 * raised revision tells the host to fetch the layout again.
 */
#include "platform/gtk/tray/menu_server.hpp"

#include "backend/page_menu.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/png.hpp"
#include "platform/gtk/standard_items.hpp"

namespace shell::gtk {
namespace {

using detail::PageMenu;
using detail::PageMenuItem;
using Kind = PageMenuItem::Kind;

constexpr const char* MENU_INTERFACE = "com.canonical.dbusmenu";

// The signatures here must agree with the values built below: the "(ia{sv}av)" of GetLayout is
// what layout_of makes, and the property types are those on_property returns.
constexpr const char* INTROSPECTION = R"xml(<node>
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

// Parsed on the first call and kept for the life of the process, since the interface description
// returned belongs to the node.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
  return g_dbus_node_info_lookup_interface(info, MENU_INTERFACE);
}

// Whether the item is still somewhere in this menu or its submenus. Items are compared by address
// alone, and the depth limit ends the search in a menu nested too deeply.
bool holds(const PageMenu& menu, const PageMenuItem* item, std::size_t depth = 0) {
  if (depth > detail::MAX_MENU_DEPTH) return false;
  for (const auto& i : menu.items)
    if (i.get() == item || (i->submenu && holds(*i->submenu, item, depth + 1))) return true;
  return false;
}

// The dbusmenu properties of one item, or of the menu's root when `item` is null, limited to the
// names `wanted` accepts. A property left out has the protocol's default, so a separator needs
// only its type. The result is floating, for the caller to put into a reply.
GVariant* item_properties(const PageMenuItem* item, const Wanted& wanted) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  // The value is already made when its name is tested, and it is floating: an unwanted one has to
  // be sunk and released here, or it would leak.
  const auto add = [&](const char* name, GVariant* value) {
    if (wanted(name))
      g_variant_builder_add(&props, "{sv}", name, value);
    else
      g_variant_unref(g_variant_ref_sink(value));
  };
  if (!item) {
    add("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&props);
  }
  switch (item->kind) {
    case Kind::separator:
      add("type", g_variant_new_string("separator"));
      break;
    case Kind::predefined:
      // A standard item this platform lacks stays in the layout, marked invisible, so the host
      // draws nothing for it.
      if (auto label = standard_item_label(item->predefined))
        add("label", g_variant_new_string(literal_menu_label(*label).c_str()));
      else
        add("visible", g_variant_new_boolean(FALSE));
      break;
    default:
      add("label", g_variant_new_string(literal_menu_label(item->text).c_str()));
      add("enabled", g_variant_new_boolean(item->enabled));
      if (item->kind == Kind::check) {
        add("toggle-type", g_variant_new_string("checkmark"));
        add("toggle-state", g_variant_new_int32(item->checked ? 1 : 0));
      }
      if (item->kind == Kind::submenu) add("children-display", g_variant_new_string("submenu"));
      if (item->icon) {
        // The bytes are copied into the variant, so `png` may end with this block. An icon that
        // gives no PNG data is left out, and the item keeps its label.
        const auto png = png_of(*item->icon);
        if (!png.empty())
          add("icon-data",
              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, png.data(), png.size(), 1));
      }
  }
  return g_variant_builder_end(&props);
}

void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* args, GDBusMethodInvocation* invocation, gpointer serial) noexcept {
  // The registration carries a serial and not the server's address, so a call that finds no server
  // for it gets an error reply instead of reaching a dead object.
  auto* server = menu_server_of(GPOINTER_TO_UINT(serial));
  if (!server) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                          "the icon is gone");
    return;
  }
  glib::guarded("a tray menu call", [&] { call_menu_method(*server, method, args, invocation); });
}

// GIO asks only for properties the introspection data declares, so the last return can only be for
// IconThemePath, an empty list of folders.
GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                      GError**, gpointer) noexcept {
  const std::string_view n = name;
  if (n == "Version") return g_variant_new_uint32(3);
  if (n == "TextDirection") return g_variant_new_string("ltr");
  if (n == "Status") return g_variant_new_string("normal");
  return g_variant_new_strv(nullptr, 0);  // IconThemePath
}

}  // namespace

// Puts the menu on the bus at MENU_PATH, with `serial` as the data on_method gets back. The vtable
// has no setter because each declared property is read-only. On failure nothing is kept and the
// error goes to the caller.
std::expected<void, std::string> MenuServer::start(std::uint64_t serial) {
  static const GDBusInterfaceVTable VTABLE = {on_method, on_property, nullptr, {}};
  auto exported =
      ExportedObject::make(bus_, MENU_PATH, interface_info(), &VTABLE, GUINT_TO_POINTER(serial));
  if (!exported) return std::unexpected(exported.error());
  exported_ = std::move(*exported);
  return {};
}

// The revision is raised before it is sent, so the host sees a number newer than the last
// signal's. The 0 names the root as the changed parent: the whole layout is to be read again.
void MenuServer::layout_changed() {
  ++revision_;
  g_dbus_connection_emit_signal(bus_, nullptr, MENU_PATH, MENU_INTERFACE, "LayoutUpdated",
                                g_variant_new("(ui)", revision_, 0), nullptr);
}

// A new item is recorded both ways: its address leads to the number, and the number to a weak
// reference, so numbering an item does not keep it alive.
std::int32_t MenuServer::number_of(const std::shared_ptr<PageMenuItem>& item) {
  const auto it = numbers_.find(item.get());
  if (it != numbers_.end()) return it->second;
  const std::int32_t n = next_number_++;
  numbers_[item.get()] = n;
  items_[n] = item;
  return n;
}

// Null when the icon or its menu is gone, the number was not given out, or the item has been freed
// or taken out of the menu. The host may still show an older layout, so a number it sends proves
// nothing by itself.
std::shared_ptr<PageMenuItem> MenuServer::item_numbered(std::int32_t n) const {
  const auto icon = icon_.lock();
  const auto it = items_.find(n);
  if (!icon || !icon->menu || it == items_.end()) return nullptr;
  auto item = it->second.lock();
  return item && holds(*icon->menu, item.get()) ? item : nullptr;
}

// Builds the (number, properties, children) triple, calling itself for each child. `depth` is how
// many levels the host wants: 0 gives no children, a negative value sets no limit and is passed on
// unchanged. With 2 at the root, its items get 1 and list their own children, which get 0 and list
// none. `level` counts up separately, so that MAX_MENU_DEPTH bounds the recursion even when
// `depth` does not.
GVariant* MenuServer::layout_of(std::int32_t number, const PageMenuItem* item,
                                const PageMenu* children, std::int32_t depth, const Wanted& wanted,
                                std::size_t level) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("av"));
  if (children && depth != 0 && level < detail::MAX_MENU_DEPTH)
    for (const auto& child : children->items)
      g_variant_builder_add(&list, "v",
                            layout_of(number_of(child), child.get(), child->submenu.get(),
                                      depth < 0 ? depth : depth - 1, wanted, level + 1));
  return g_variant_new("(i@a{sv}@av)", number, item_properties(item, wanted),
                       g_variant_builder_end(&list));
}

// The root is answered even when the icon or its menu is gone, with an empty list of children. Any
// other number that no longer leads to an item gives null, which the caller has to handle.
GVariant* MenuServer::layout(std::int32_t n, std::int32_t depth, const Wanted& wanted) {
  if (n == 0) {
    const auto icon = icon_.lock();
    return layout_of(0, nullptr, icon ? icon->menu.get() : nullptr, depth, wanted, 0);
  }
  const auto item = item_numbered(n);
  return item ? layout_of(n, item.get(), item->submenu.get(), depth, wanted, 0) : nullptr;
}

GVariant* MenuServer::properties(std::int32_t n, const Wanted& wanted) {
  if (n == 0) return item_properties(nullptr, wanted);
  const auto item = item_numbered(n);
  return item ? item_properties(item.get(), wanted) : nullptr;
}

// Standard items act on their own, before the delegate is looked at. Separators, submenus and
// disabled items are ignored, whatever the host sends. `item` is a shared reference, so the item
// outlives the delegate's handling even if that replaces the menu.
void MenuServer::click(std::int32_t n) {
  const auto item = item_numbered(n);
  if (!item) return;
  if (item->kind == Kind::predefined) return activate_standard_item(item->predefined);
  auto* d = delegate();
  if (item->kind == Kind::separator || item->kind == Kind::submenu || !item->enabled || !d) return;
  d->page_item_chosen(*item);
  detail::backend::sync_item_action(*item);
  // A check item's mark is part of its properties, so the host is told to read the layout again.
  if (item->kind == Kind::check) layout_changed();
}

}  // namespace shell::gtk
