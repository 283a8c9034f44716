// The dbusmenu methods a tray host calls, one function each, found by name.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/glib/glib_ptr.hpp"
#include "platform/gtk/tray/menu_server.hpp"

namespace shell::gtk {
namespace {

using Method = void (*)(MenuServer&, GVariant*, GDBusMethodInvocation*);

// Answering takes over the invocation, so a method must answer once and leave it alone afterwards;
// the callers return straight from here.
void refuse(GDBusMethodInvocation* invocation, const char* why) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "%s",
                                        why);
}

// Turns the host's list of property names into a test. An empty list asks for all of them; with
// ["label"], "label" passes and "enabled" does not. The names are copied, so the test does not
// depend on the message it came from.
Wanted wanted_of(GVariant* names) {
  std::vector<std::string> list;
  GVariantIter iter;
  const char* name = nullptr;
  g_variant_iter_init(&iter, names);
  while (g_variant_iter_next(&iter, "&s", &name)) list.emplace_back(name);
  return [list = std::move(list)](const char* n) {
    return list.empty() || std::ranges::find(list, n) != list.end();
  };
}

void get_layout(MenuServer& server, GVariant* args, GDBusMethodInvocation* invocation) {
  gint32 parent = 0, depth = -1;
  GVariant* names = nullptr;
  // "@as" hands out the array itself with a reference of our own, which `hold` releases.
  g_variant_get(args, "(ii@as)", &parent, &depth, &names);
  const glib::VariantPtr hold(names);
  GVariant* layout = server.layout(parent, depth, wanted_of(names));
  if (!layout) return refuse(invocation, "no such menu item");
  // The layout comes back floating and the tuple takes it over. The revision beside it is the
  // number that LayoutUpdated announces, so a host can tell whether its copy is current.
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(u@(ia{sv}av))", server.revision(), layout));
}

void get_group_properties(MenuServer& server, GVariant* args, GDBusMethodInvocation* invocation) {
  GVariant* ids = nullptr;
  GVariant* names = nullptr;
  g_variant_get(args, "(@ai@as)", &ids, &names);
  const glib::VariantPtr hold_ids(ids), hold_names(names);
  const auto wanted = wanted_of(names);
  GVariantBuilder out;
  g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
  GVariantIter iter;
  gint32 n = 0;
  g_variant_iter_init(&iter, ids);
  // Unknown numbers are left out and do not fail the call: asked for [1, 99] with only 1 in the
  // menu, the answer has one entry.
  while (g_variant_iter_next(&iter, "i", &n))
    if (GVariant* props = server.properties(n, wanted))
      g_variant_builder_add(&out, "(i@a{sv})", n, props);
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
}

void get_property(MenuServer& server, GVariant* args, GDBusMethodInvocation* invocation) {
  gint32 n = 0;
  const char* name = nullptr;
  g_variant_get(args, "(i&s)", &n, &name);
  const std::string wanted = name;
  // The test lets one name through, so the dictionary has at most one entry. Null means an unknown
  // item; an empty dictionary means a known item without that property, refused separately below.
  GVariant* props = server.properties(n, [&](const char* p) { return wanted == p; });
  if (!props) return refuse(invocation, "no such menu item");
  // The dictionary is floating and nothing below takes it over, so it is sunk here and released at
  // the end.
  const glib::VariantPtr hold(g_variant_ref_sink(props));
  GVariant* value = g_variant_lookup_value(props, name, nullptr);
  if (!value) return refuse(invocation, "no such property");
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// Answered first: what a click does may take a while.
void event(MenuServer& server, GVariant* args, GDBusMethodInvocation* invocation) {
  gint32 n = 0;
  const char* kind = nullptr;
  g_variant_get(args, "(i&svu)", &n, &kind, nullptr, nullptr);
  if (!server.knows(n)) return refuse(invocation, "no such menu item");
  // Compared before answering: `kind` points into the arguments, which belong to the invocation
  // and may be freed with it.
  const bool clicked = std::string_view(kind) == "clicked";
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (clicked) server.click(n);
}

// Handles a batch in which some numbers may be unknown: those are returned as errors and the
// others still count. Given (3, "clicked"), (99, "clicked") and (4, "hovered") with no item 99,
// the answer is [99] and only 3 is clicked.
void event_group(MenuServer& server, GVariant* args, GDBusMethodInvocation* invocation) {
  GVariantIter* events = nullptr;
  g_variant_get(args, "(a(isvu))", &events);
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  // Clicks are gathered here and run after the answer, so the host does not wait for what they do.
  std::vector<gint32> clicked;
  gint32 n = 0;
  const char* kind = nullptr;
  GVariant* data = nullptr;
  guint32 stamp = 0;
  while (g_variant_iter_next(events, "(i&svu)", &n, &kind, &data, &stamp)) {
    // The iterator gives a new reference to the data in each round, so each round has to release
    // it, though the value is not used.
    const glib::VariantPtr hold(data);
    if (!server.knows(n))
      g_variant_builder_add(&errors, "i", n);
    else if (std::string_view(kind) == "clicked")
      clicked.push_back(n);
  }
  g_variant_iter_free(events);
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(@ai)", g_variant_builder_end(&errors)));
  // An earlier click may have changed the menu; click() looks its number up again and ignores one
  // that has gone.
  for (const auto item : clicked) server.click(item);
}

// FALSE tells the host that it need not fetch the menu again before showing it; changes are
// announced by LayoutUpdated.
void about_to_show(MenuServer&, GVariant*, GDBusMethodInvocation* invocation) {
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

// Two empty lists: no item needs an update, and no number is reported as unknown.
void about_to_show_group(MenuServer&, GVariant*, GDBusMethodInvocation* invocation) {
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
}

// The keys are views of string literals, which last as long as the program.
const std::map<std::string_view, Method> METHODS = {
    {"GetLayout", get_layout},
    {"GetGroupProperties", get_group_properties},
    {"GetProperty", get_property},
    {"Event", event},
    {"EventGroup", event_group},
    {"AboutToShow", about_to_show},
    {"AboutToShowGroup", about_to_show_group},
};

}  // namespace

void call_menu_method(MenuServer& server, const char* method, GVariant* args,
                      GDBusMethodInvocation* invocation) {
  // A name that is not in the table still gets an answer, so the caller is not left waiting for
  // its timeout.
  const auto it = METHODS.find(method);
  if (it == METHODS.end()) return refuse(invocation, "unknown method");
  it->second(server, args, invocation);
}

}  // namespace shell::gtk
