// Tray icons that real pages make, seen from the session bus the way a
// desktop's tray sees them: through a StatusNotifierWatcher this test runs.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app_driver.hpp"
#include "constants.hpp"
#include "core/app_core.hpp"
#include "hung_peer.hpp"
#include "peer_thread.hpp"
#include "stall_meter.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using nlohmann::json;

const std::string LIVE(qv::LIVE_ORIGIN_SLASH);

// Invokes and unwraps the value. A failed call is recorded but does not stop the test, and it
// returns null, the same as a call whose value is null; the recorded failure tells the two apart.
json value(Driver& d, const std::string& label, const std::string& op, const json& args) {
  const auto answer = d.invoke(label, op, args);
  EXPECT_TRUE(answer.contains("value")) << op << " " << args << ": " << answer;
  return answer.value("value", json());
}

// Both the working Watcher and the hung peer export this interface. GDBus checks incoming calls
// against it, so on_method can unpack its one string argument without testing the type.
constexpr const char* WATCHER_XML = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
 </interface>
</node>)xml";

// A StatusNotifierWatcher with a host, on a connection and thread of its
// own, that records what registers. Also the test's own client of the bus.
class Watcher {
 public:
  // The first function sets the peer up and the second takes it down. The object is exported
  // before the name is claimed, so that whoever sees the name appear finds an object to call. If
  // either step fails, the set-up reports false, which the tests check through ok().
  Watcher()
      : peer_(
            [this](GDBusConnection* bus) {
              // The third entry, the property setter, is null because all three properties are
              // read-only.
              static const GDBusInterfaceVTable VTABLE = {on_method, on_property, nullptr, {}};
              // this is handed over as user data and comes back as self in the two static
              // callbacks, so the registration must not outlive the Watcher.
              registration_ = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                                                info_->interfaces[0], &VTABLE, this,
                                                                nullptr, nullptr);
              return registration_ != 0 && own_name(bus, "org.kde.StatusNotifierWatcher");
            },
            [this](GDBusConnection* bus) {
              // An id of 0 means that the registration failed and there is nothing to undo.
              if (registration_) g_dbus_connection_unregister_object(bus, registration_);
            }),
        bus_(peer_.bus()) {}
  bool ok() const { return peer_.ok(); }

  // Returns a copy made under the lock, because registrations arrive on another thread and may
  // grow the list at any moment.
  std::vector<std::string> items() {
    std::lock_guard l(lock_);
    return items_;
  }

  // A property of the item registered as `service`, or null on failure.
  GVariant* get(const std::string& service, const char* path, const char* interface,
                const char* name) {
    // Blocks the calling thread for at most 5 s. A reply of another type than (v) counts as a
    // failure too.
    auto* reply = g_dbus_connection_call_sync(
        bus_, service.c_str(), path, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (!reply) return nullptr;
    GVariant* v = nullptr;
    // Unpacking a v gives a new reference, so the value outlives the reply released below. The
    // caller owns it; the tests pass it to text_of, which releases it.
    g_variant_get(reply, "(v)", &v);
    g_variant_unref(reply);
    return v;
  }

  // Calls any method and returns the reply, which the caller must release, or null on failure. The
  // error text goes to failure if one is given, and a successful call leaves that string as it
  // was. A floating args is taken over by the call.
  GVariant* call(const std::string& service, const char* path, const char* interface,
                 const char* method, GVariant* args, std::string* failure = nullptr) {
    GError* error = nullptr;
    auto* reply =
        g_dbus_connection_call_sync(bus_, service.c_str(), path, interface, method, args, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) {
      if (failure) *failure = error->message;
      g_error_free(error);
    }
    return reply;
  }

  // Asks the bus itself who is connected. A call that fails also gives false, so a false alone
  // does not prove that the name is gone.
  bool has_owner(const std::string& name) {
    auto* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "NameHasOwner", g_variant_new("(s)", name.c_str()));
    if (!reply) return false;
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    return has;
  }

 private:
  // Each call has to be answered exactly once, or its caller waits until it times out: the refusal
  // answers and returns, and the other paths reach the common reply at the end.
  static void on_method(GDBusConnection*, const char* sender, const char*, const char*,
                        const char* method, GVariant* args, GDBusMethodInvocation* invocation,
                        gpointer self) {
    auto* watcher = static_cast<Watcher*>(self);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const char* service = nullptr;
      // The & borrows the string from args without a copy; emplace_back makes the copy that is
      // kept.
      g_variant_get(args, "(&s)", &service);
      std::lock_guard l(watcher->lock_);
      // The item must speak for itself: a service that is not its sender is refused.
      if (std::string_view(service) != sender) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "not the sender");
        return;
      }
      // Nothing removes or merges entries, so the list is a history: an item that has left stays
      // in it, and one that registers twice appears twice. The tests' counts depend on this.
      watcher->items_.emplace_back(service);
    }
    // A null value is an empty reply. RegisterStatusNotifierHost is accepted here as well, without
    // being recorded.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // GDBus takes ownership of the value returned. Any name but the two tested first falls through
  // to the list of items, the one other property in the interface.
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError**, gpointer self) {
    auto* watcher = static_cast<Watcher*>(self);
    const std::string_view n = name;
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    std::lock_guard l(watcher->lock_);
    // These pointers borrow from items_, so the lock must be held until g_variant_new_strv has
    // copied the strings.
    std::vector<const char*> names;
    for (const auto& item : watcher->items_) names.push_back(item.c_str());
    // The length is passed because the array has no closing null; with no items it is 0 and gives
    // an empty list.
    return g_variant_new_strv(names.data(), static_cast<gssize>(names.size()));
  }

  // Before the peer, so that it goes after it.
  std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> info_{
      g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr), g_dbus_node_info_unref};
  // This, the lock and the list stand before peer_ because the set-up function writes the id and
  // calls may arrive from then on. Members are built in the order of declaration, so a later place
  // would let the initializer overwrite the id.
  guint registration_ = 0;
  std::mutex lock_;
  std::vector<std::string> items_;
  PeerThread peer_;
  // Taken from peer_, so it has to be declared after it.
  GDBusConnection* const bus_;
};

// Turns a value into text and releases it, so a caller must not use it again. Strings come back
// bare and other types as GVariant prints them: a string Hi gives Hi, while an object path gives
// '/MenuBar' with its quotes, so the comparison also tells the types apart.
std::string text_of(GVariant* v) {
  if (!v) return "<none>";
  std::string out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
    out = g_variant_get_string(v, nullptr);
  } else {
    gchar* printed = g_variant_print(v, FALSE);
    out = printed;
    g_free(printed);
  }
  g_variant_unref(v);
  return out;
}

// Follows one icon through its life: refused without a watcher, registered, read and changed, its
// menu clicked, misused, then removed. A second icon goes with its page.
TEST(PageTray, ThroughAWatcherOnTheSessionBus) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.open_window("one", LIVE + "index.html?one"));
    ASSERT_TRUE(d.open_window("two", LIVE + "index.html?two"));

    // No tray on this desktop yet: a clear failure, and nothing kept.
    EXPECT_EQ(d.invoke("one", "tray.new", {{"title", "early"}}), invoke_error("failed"));
    // Calls from the page's own script to get at the message, which has to name the missing
    // service.
    const auto none = d.eval("one",
                             "try { await window.__QV_SHELL__.invoke('tray.new', {}); } "
                             "catch (e) { return e.message; }");
    ASSERT_TRUE(none);
    EXPECT_NE(none->get<std::string>().find("StatusNotifierWatcher"), std::string::npos) << *none;

    // Made only now, because the two calls above need a bus without a watcher.
    Watcher watcher;
    ASSERT_TRUE(watcher.ok());
    // The listener must be in place before the click further down, or the event would find nobody
    // to record it.
    ASSERT_TRUE(d.eval("one",
                       "window.menuEvents = []; await window.__QV_SHELL__.listen('menu://event',"
                       " p => window.menuEvents.push(p)); return true;"));
    // Eight different byte values, so that any change in their order shows in IconPixmap.
    const auto image = value(d, "one", "image.from_rgba",
                             {{"width", 2}, {"height", 1}, {"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}});
    const auto menu = value(
        d, "one", "menu.new",
        {{"items", {{{"text", "Show"}, {"key", "show"}}, {{"text", "Mute"}, {"checked", true}}}}});
    const auto tray =
        value(d, "one", "tray.new",
              {{"icon", image}, {"title", "Quorvale"}, {"tooltip", "Hi"}, {"menu", menu}});
    ASSERT_TRUE(tray.is_string());
    // Checked without waiting: the icon has to be registered by the time tray.new answers.
    ASSERT_EQ(watcher.items().size(), 1u);
    // The name the icon registered under, which on_method has checked to be its sender's. All
    // later reads go to it.
    const auto service = watcher.items()[0];

    const char* ITEM = "org.kde.StatusNotifierItem";
    EXPECT_EQ(text_of(watcher.get(service, "/StatusNotifierItem", ITEM, "Title")), "Quorvale");
    EXPECT_EQ(text_of(watcher.get(service, "/StatusNotifierItem", ITEM, "Status")), "Active");
    EXPECT_EQ(text_of(watcher.get(service, "/StatusNotifierItem", ITEM, "Id")),
              "com.quorvale.desktop");
    // The four parts are icon name, icon pixmaps, title and text. The page's tooltip goes in as
    // the title.
    EXPECT_EQ(text_of(watcher.get(service, "/StatusNotifierItem", ITEM, "ToolTip")),
              "('', [], 'Hi', '')");
    // The bus wants alpha first: the page's pixel 1, 2, 3, 4 in RGBA order becomes 4, 1, 2, 3, and
    // 5, 6, 7, 8 becomes 8, 5, 6, 7.
    EXPECT_EQ(text_of(watcher.get(service, "/StatusNotifierItem", ITEM, "IconPixmap")),
              "[(2, 1, [0x04, 0x01, 0x02, 0x03, 0x08, 0x05, 0x06, 0x07])]");
    // An icon with a menu starts with true here; switching off the menu on left click turns it to
    // false below.
    EXPECT_EQ(text_of(watcher.get(service, "/StatusNotifierItem", ITEM, "ItemIsMenu")), "true");
    EXPECT_EQ(text_of(watcher.get(service, "/StatusNotifierItem", ITEM, "Menu")), "'/MenuBar'");

    // The setters answer null. The properties are read right after them without a wait, so a
    // change has to be visible on the bus once its call is answered.
    EXPECT_EQ(value(d, "one", "tray.set_title", {{"id", tray}, {"title", "Renamed"}}), nullptr);
    EXPECT_EQ(value(d, "one", "tray.set_visible", {{"id", tray}, {"visible", false}}), nullptr);
    EXPECT_EQ(value(d, "one", "tray.set_show_menu_on_left_click", {{"id", tray}, {"show", false}}),
              nullptr);
    EXPECT_EQ(text_of(watcher.get(service, "/StatusNotifierItem", ITEM, "Title")), "Renamed");
    EXPECT_EQ(text_of(watcher.get(service, "/StatusNotifierItem", ITEM, "Status")), "Passive");
    EXPECT_EQ(text_of(watcher.get(service, "/StatusNotifierItem", ITEM, "ItemIsMenu")), "false");

    // The menu as the tray host reads it, and a click on its first item.
    auto* layout = watcher.call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    ASSERT_NE(layout, nullptr);
    // The reply holds a revision and then the root item; an item is its number, its properties and
    // its children, hence the indexes 1 and 2.
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    ASSERT_EQ(g_variant_n_children(children), 2u);
    // Children are wrapped in variants and must be unwrapped before their fields can be read.
    GVariant* first = g_variant_get_variant(g_variant_get_child_value(children, 0));
    gint32 number = 0;
    // The program chooses the item numbers, so the click has to use the one read here and not a
    // guess.
    g_variant_get_child(first, 0, "i", &number);
    GVariant* props = g_variant_get_child_value(first, 1);
    EXPECT_EQ(text_of(g_variant_lookup_value(props, "label", nullptr)), "Show");
    GVariant* second = g_variant_get_variant(g_variant_get_child_value(children, 1));
    GVariant* second_props = g_variant_get_child_value(second, 1);
    EXPECT_EQ(text_of(g_variant_lookup_value(second_props, "toggle-state", nullptr)), "1");
    g_variant_unref(layout);

    std::string failure;
    // The arguments are the item's number, the kind of event, its data and a timestamp.
    auto* clicked = watcher.call(
        service, "/MenuBar", "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", number, "clicked", g_variant_new_string(""), 0u), &failure);
    ASSERT_NE(clicked, nullptr) << failure;
    g_variant_unref(clicked);
    // Reads the list out of the page anew at each use. If the script fails this gives null, whose
    // size is 0, so a wait goes on polling.
    const auto events = [&] {
      const auto r = d.eval("one", "return window.menuEvents;");
      return r ? *r : json();
    };
    // The click's answer on the bus says nothing about the page, which gets the event separately,
    // so the test polls for it.
    ASSERT_TRUE(d.wait_until([&] { return events().size() == 1; }, 5s)) << events();
    EXPECT_EQ(events()[0]["key"], "show");
    auto* stale = watcher.call(
        service, "/MenuBar", "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", 999, "clicked", g_variant_new_string(""), 0u), &failure);
    EXPECT_EQ(stale, nullptr) << "an item the menu does not hold is an error";

    EXPECT_EQ(value(d, "one", "tray.set_icon_as_template", {{"id", tray}, {"template", true}}),
              nullptr);
    EXPECT_EQ(value(d, "one", "tray.set_temp_dir_path", {{"id", tray}, {"path", "/tmp/icons"}}),
              nullptr);
    // Reads back what the separate setters changed, and shows that the icon still refers to the
    // menu id it was made with.
    const auto read = value(d, "one", "tray.get_by_id", {{"id", tray}});
    EXPECT_EQ(read["title"], "Renamed");
    EXPECT_EQ(read["visible"], false);
    EXPECT_EQ(read["icon_as_template"], true);
    EXPECT_EQ(read["temp_dir_path"], "/tmp/icons");
    EXPECT_EQ(read["menu"], menu);

    // 1025 x 1 pixels are 4100 bytes, which base64 without padding writes as 5467 characters.
    // Making the image succeeds, so the refusal below comes from the tray and not from the image.
    const auto wide = value(d, "one", "image.from_rgba",
                            {{"width", 1025}, {"height", 1}, {"rgba", std::string(5467, 'A')}});
    // Names a window as well, because the rows on ownership use ids of page one from page two.
    struct Bad {
      const char* name;
      const char* window;
      const char* op;
      json args;
    };
    // The ids belong to live resources, so each refusal is due to the one thing wrong in its row.
    // Another page's id gets the same error as a malformed argument. Had the row that removes the
    // icon worked, the real removal below would fail.
    for (const auto& bad : std::initializer_list<Bad>{
             {"another page's icon", "two", "tray.get_by_id", {{"id", tray}}},
             {"another page's icon renamed",
              "two",
              "tray.set_title",
              {{"id", tray}, {"title", "x"}}},
             {"another page's icon removed", "two", "tray.remove_by_id", {{"id", tray}}},
             {"another page's menu", "two", "tray.new", {{"menu", menu}}},
             {"a menu as the icon", "one", "tray.set_icon", {{"id", tray}, {"icon", menu}}},
             {"an icon too large", "one", "tray.set_icon", {{"id", tray}, {"icon", wide}}},
             {"title not text", "one", "tray.set_title", {{"id", tray}, {"title", 3}}},
             {"visible not a bool", "one", "tray.set_visible", {{"id", tray}, {"visible", "no"}}},
             {"relative temp dir", "one", "tray.set_temp_dir_path", {{"id", tray}, {"path", "x"}}},
             {"unknown field", "one", "tray.new", {{"colour", "red"}}},
         }) {
      EXPECT_EQ(d.invoke(bad.window, bad.op, bad.args), invoke_error("invalid_args")) << bad.name;
    }

    // Removed, the icon leaves the bus; another goes with its page.
    EXPECT_EQ(value(d, "one", "tray.remove_by_id", {{"id", tray}}), nullptr);
    // The service is the icon's own sender name on the bus, so it loses its owner when the icon's
    // connection closes. That may happen after the answer, hence the wait.
    EXPECT_TRUE(d.wait_until([&] { return !watcher.has_owner(service); }, 5s));
    ASSERT_TRUE(value(d, "one", "tray.new", json::object()).is_string());
    // The list still holds the removed icon, so the new one makes two and stands at index 1.
    ASSERT_EQ(watcher.items().size(), 2u);
    const auto second_service = watcher.items()[1];
    EXPECT_TRUE(watcher.has_owner(second_service));
    d.app.window("one")->navigate(LIVE + "index.html?next");
    ASSERT_TRUE(d.wait_for_page("one", LIVE + "index.html?next"));
    EXPECT_TRUE(d.wait_until([&] { return !watcher.has_owner(second_service); }, 5s));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// A watcher that owns its name and never answers freezes nothing: a page's
// tray calls fail at their deadline, its other calls are answered at once
// meanwhile, and calls over the page's limit are refused straight away.
TEST(PageTray, AHungWatcherFreezesNothing) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.open_window("one", LIVE + "index.html?one"));
    // Takes the watcher's name before any icon is made, so the calls find an owner and wait for it
    // instead of failing at once.
    HungPeer hung("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", WATCHER_XML);
    ASSERT_TRUE(hung.ok());
    // Started before the calls, so that it covers the whole time they are waiting.
    StallMeter meter(d.app);
    // All 500 calls start without waiting for one another, and each ends as a text, made or its
    // error, so Promise.all cannot reject. Meanwhile the loop times one app.version call after
    // another with pauses of 10 ms. It gives up after 20 s; the 40 s allowed for the script leave
    // room for that.
    const auto seen = d.eval("one", R"js(
      const shell = window.__QV_SHELL__;
      const started = performance.now();
      let settled = 0;
      const calls = [...Array(500)].map(() => shell.invoke('tray.new', {title: 'x'}).then(
          () => 'made', e => e.message).finally(() => settled++));
      let worst = 0, asked = 0;
      while (settled < calls.length && performance.now() - started < 20000) {
        const t = performance.now();
        await shell.invoke('app.version', {});
        worst = Math.max(worst, performance.now() - t);
        asked++;
        await new Promise(r => setTimeout(r, 10));
      }
      return {answers: await Promise.all(calls), worst, asked, took: performance.now() - started};
    )js",
                             40s);
    ASSERT_TRUE(seen) << seen.error().message;
    const auto stall = meter.longest();
    // Sorts the answers by their text. Anything else, an icon that was made included, fails the
    // test.
    std::size_t timed_out = 0, refused = 0;
    for (const auto& answer : (*seen)["answers"]) {
      const auto text = answer.get<std::string>();
      if (text.find("no StatusNotifierWatcher answers") != std::string::npos)
        ++timed_out;
      else if (text.find("at most 16") != std::string::npos)
        ++refused;
      else
        ADD_FAILURE() << "unexpected answer: " << text;
    }
    EXPECT_EQ(timed_out, 16u) << "the page's limit of icons reached the bus";
    // 500 calls less the 16 let through.
    EXPECT_EQ(refused, 484u);
    const double took = (*seen)["took"], worst = (*seen)["worst"];
    std::printf(
        "hung watcher: %zu tray calls answered in %.0f ms; app.version at worst %.1f ms "
        "(%d asked meanwhile); longest main-loop stall %lld ms\n",
        timed_out + refused, took, worst, (*seen)["asked"].get<int>(),
        static_cast<long long>(stall.count()));
    // The bus calls time out after 2 s each, well inside the row's 8 s deadline.
    EXPECT_LT(took, 8000);
    // In 2 s of waiting, pauses of 10 ms allow at most about 200 rounds, so 10 is a low bar that a
    // slow machine can still pass.
    EXPECT_GE((*seen)["asked"].get<int>(), 10) << "other calls went on meanwhile";
    // Generous for a loaded machine; a blocking bus call would stall for 2 s.
    EXPECT_LT(worst, 500);
    EXPECT_LT(stall, 500ms);
    // Written on the main thread and read here, hence atomic. 999 would fail the checks if the
    // task had not stored its counts.
    std::atomic<std::size_t> left{999}, waiting{999};
    ASSERT_TRUE(on_main(d.app, [&, app = d.app] {
      left = shell::detail::core_of(app).resources().count("one");
      waiting = shell::detail::core_of(app).pending_calls().waiting("one");
    }));
    EXPECT_EQ(left, 0u) << "failed icons are released";
    EXPECT_EQ(waiting, 0u);

    // A page that goes while its calls wait: their answers go nowhere, and
    // nothing of theirs is left behind.
    ASSERT_TRUE(d.eval("one",
                       "for (let i = 0; i < 5; i++) window.__QV_SHELL__.invoke('tray.new', {})"
                       ".catch(() => {}); return true;"));
    // Leaves while the five calls are still waiting for the watcher that never answers.
    d.app.window("one")->navigate(LIVE + "index.html?next");
    ASSERT_TRUE(d.wait_for_page("one", LIVE + "index.html?next"));
    EXPECT_TRUE(d.wait_until(
        [&] {
          // Both conditions are read in one task on the main thread, so they describe the same
          // moment. The 10 s of the wait leave room for the bus calls to reach their 2 s timeout.
          bool settled = false;
          on_main(d.app, [&, app = d.app] {
            settled = shell::detail::core_of(app).pending_calls().none() &&
                      shell::detail::core_of(app).resources().count("one") == 0;
          });
          return settled;
        },
        10s));
    EXPECT_EQ(d.invoke("one", "app.version", json::object()), (json{{"value", "1.0.0"}}))
        << "the next page is served as usual";
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// When a new watcher takes over the name (a restarted panel), the page's
// icons register with it without the page asking.
TEST(PageTray, ANewWatcherGetsTheIconsAgain) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.open_window("one", LIVE + "index.html?one"));
    // An optional, so that this watcher can be destroyed in the middle of the test. It is built in
    // place because its mutex lets it be neither copied nor moved.
    std::optional<Watcher> watcher(std::in_place);
    ASSERT_TRUE(watcher->ok());
    ASSERT_TRUE(value(d, "one", "tray.new", {{"title", "kept"}}).is_string());
    ASSERT_EQ(watcher->items().size(), 1u);
    const auto service = watcher->items()[0];
    // The old watcher has to give up the name before the next one can claim it.
    watcher.reset();
    Watcher restarted;
    ASSERT_TRUE(restarted.ok());
    // The new watcher starts with an empty list, so an entry can only come from a registration
    // made after the change. The page makes no call in between.
    EXPECT_TRUE(d.wait_until([&] { return restarted.items().size() == 1; }, 5s));
    // A failed EXPECT goes on, so this keeps the lines below from indexing an empty list.
    if (!restarted.items().empty()) {
      // The same service name means that the icon kept its connection and was not made anew; its
      // title shows that its state survived too.
      EXPECT_EQ(restarted.items()[0], service);
      EXPECT_EQ(text_of(restarted.get(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                      "Title")),
                "kept");
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
