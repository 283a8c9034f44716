// The window and web-view rows in real windows. The rows are called in-process
// on the main thread with a made-up call, as the catalogue's router will call
// them; rows run in order in one application, each stating what it expects.
#include <gtest/gtest.h>

#include <future>

#include "app_driver.hpp"
#include "backend/inspector.hpp"
#include "backend/window.hpp"
#include "backend/window_changes.hpp"
#include "backend/window_queries.hpp"
#include "ops/catalogue.hpp"

namespace {

using nlohmann::json;
using shell::CommandErrorKind;
using shell::CommandResult;

// Calls row `op` of `rows` for a page of the asset origin in window `caller`.
CommandResult call(Driver& d, const shell::detail::Operations& rows, const std::string& op,
                   json args, const std::string& caller = "main") {
  // A linear search on each row's name. An operation missing from the table answers `not_found`
  // here, before anything reaches the main thread, so a misspelt row fails at once instead of
  // waiting out the five seconds below.
  const auto row = std::ranges::find(rows, op, &shell::detail::Operation::name);
  if (row == rows.end())
    return std::unexpected(shell::CommandError{CommandErrorKind::not_found, op});
  // Shared between this function and the closure: after a timeout this function has returned and
  // dropped its future, yet a late `set_value` still finds a live promise. It also lets the
  // closure be copied, which a plain promise, being move-only, would not.
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto future = promise->get_future();
  // The handler, name, arguments and caller are copied or moved into the closure, since it may run
  // after this call has given up; only `d` is held by reference and has to outlive it. The
  // caller's label is passed twice, as the tests' web views carry the label of their window.
  d.app.run_on_main([&d, handler = row->handler, promise, op, args = std::move(args), caller] {
    promise->set_value(handler(d.app, {op, args, caller, caller, "qv-asset://localhost", {}}));
  });
  // The calling thread blocks here while the main thread runs the handler, so `call` belongs in
  // the test body and not in something already running on the main thread.
  if (future.wait_for(5s) != std::future_status::ready)
    return std::unexpected(shell::CommandError{CommandErrorKind::failed, "timed out"});
  return future.get();
}

// What a row must answer: a check of the value, or an error of some kind.
struct Row {
  // Shown by `SCOPED_TRACE` when the row fails. Names starting with "..." check the effect of a
  // row before them, so they lose their meaning if moved.
  const char* name;
  const char* op;
  // Without a "label" the row is about the caller's window, here "main"; with one it is about the
  // window named.
  json args;
  // A row written with `nullptr` here leaves the function empty, which `run_rows` takes as "must
  // fail". That differs from `is(nullptr)`, which demands success with a JSON null.
  std::function<bool(const json&)> value;  // null: the call must fail with `error`
  // Compared only when `value` is empty. Rows that do have a check write `{}` here merely to reach
  // `eventually`.
  CommandErrorKind error = CommandErrorKind::failed;
  // Set it on queries only: `run_rows` repeats the whole call until it holds, so a toggle marked
  // this way could be applied several times.
  bool eventually = false;  // the platform applies it asynchronously: poll
};

// The page fills its window below the menu bar.
bool below_menu_bar(const json& position) {
  // A y of 0 would mean that nothing sits above the page, so the lower bound is strict; the upper
  // one allows for different theme heights. A page at 0,30 passes, one at 0,0 or 0,100 does not.
  return position["x"] == 0 && position["y"].get<int>() > 0 && position["y"].get<int>() < 100;
}

// Braces at the call become JSON by the library's rules: `{"main", "second"}` is an array,
// `{"main"}` an array of one, and `{{"width", 1024}, {"height", 768}}` an object. Numbers compare
// by value, so `is(1)` also accepts 1.0.
auto is(json expected) {
  // Holds its own copy, so a later change to the variable given to `is` does not alter what the
  // row expects.
  return [expected](const json& v) { return v == expected; };
}

// Runs the table from top to bottom against one application, so each row starts from the state the
// rows before it left. A failing row does not stop the others; after a failed change, expect the
// rows that read it back to fail too.
void run_rows(Driver& d, const shell::detail::Operations& rows, const std::vector<Row>& table) {
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    // Declared outside the lambda so that the message below can show the answer of the last
    // attempt.
    CommandResult last;
    const auto holds = [&] {
      last = call(d, rows, row.op, row.args);
      // Both branches look at success first: an error never reaches the value check, and a success
      // where an error is due fails the row whatever its value.
      return row.value ? last && row.value(*last) : !last && last.error().kind == row.error;
    };
    // Rows not marked `eventually` get exactly one call, which also proves that their effect or
    // answer is there at once.
    const auto ok = row.eventually ? d.wait_until(holds, 5s) : testing::AssertionResult(holds());
    EXPECT_TRUE(ok) << row.op << " " << row.args.dump() << " answered "
                    << (last ? last->dump()
                             : "error " + std::string(shell::to_string(last.error().kind)) + ": " +
                                   last.error().message);
  }
}

// Edges may touch. An inner area of 1024x768 at 128,132 lies within an outer one of 1024x800 at
// 128,100, because 132 + 768 and 100 + 800 both give 900.
bool within(const json& inner_pos, const json& inner_size, const json& outer_pos,
            const json& outer_size) {
  return outer_pos["x"] <= inner_pos["x"] && outer_pos["y"] <= inner_pos["y"] &&
         inner_pos["x"].get<int>() + inner_size["width"].get<int>() <=
             outer_pos["x"].get<int>() + outer_size["width"].get<int>() &&
         inner_pos["y"].get<int>() + inner_size["height"].get<int>() <=
             outer_pos["y"].get<int>() + outer_size["height"].get<int>();
}

TEST(WindowOps, WindowArea) {
  const auto rows = shell::detail::window_operations();
  const auto ran = run_app([&](Driver& d) {
    // The rows further down read most properties only once, so nothing is asked before the window
    // is on the screen.
    ASSERT_TRUE(d.wait_until([&] {
      const auto v = call(d, rows, "window.is_visible", json::object());
      return v && *v == true;
    }));
    // Placement as the X server reports it, read once the window manager framed the window.
    json inner_pos, outer_pos, outer_size, monitor;
    // Each pass asks again for all three, so the values kept come from the same, last pass and can
    // be compared with each other.
    ASSERT_TRUE(d.wait_until([&] {
      auto i = call(d, rows, "window.inner_position", json::object());
      auto o = call(d, rows, "window.outer_position", json::object());
      auto s = call(d, rows, "window.outer_size", json::object());
      // A position may be null while it is not known yet; that counts as "ask again", not as a
      // failure.
      if (!i || !o || !s || i->is_null() || o->is_null()) return false;
      inner_pos = *i, outer_pos = *o, outer_size = *s;
      return (*s)["height"].get<int>() > 768;  // the frame's title bar
    }));
    EXPECT_TRUE(within(inner_pos, {{"width", 1024}, {"height", 768}}, outer_pos, outer_size))
        << inner_pos << outer_pos << outer_size;
    const auto monitors = call(d, rows, "window.available_monitors", json::object());
    // Fatal, because the next line takes the first element and many expectations below are built
    // from it.
    ASSERT_TRUE(monitors && monitors->size() == 1) << (monitors ? monitors->dump() : "");
    // Has to be filled before the table is built: `is(monitor)` copies it at that moment.
    monitor = (*monitors)[0];
    EXPECT_EQ(monitor["size"], (json{{"width", 1280}, {"height", 1024}}));  // the virtual screen

    // A lambda called on the spot, so that the result can be const while the window is created on
    // the main thread. It comes before the table because the first row already expects both
    // windows.
    const shell::Result<shell::Window> second = [&] {
      auto p = std::make_shared<std::promise<shell::Result<shell::Window>>>();
      d.app.run_on_main([&d, p] {
        p->set_value(d.app.create_window({"second", "bootstrap.html", "Second", 400, 300}));
      });
      return p->get_future().get();
    }();
    ASSERT_TRUE(second.has_value());

    // Order matters throughout. Plain reads come first, on untouched windows; the second double
    // click undoes the first, so that the size rows start from a restored window; "second" is
    // closed last because earlier rows address it. The monitor covers x from 0 up to but not
    // including 1280, so the point 1280,0 has no monitor while 10,1023.5 still has one.
    const std::vector<Row> table = {
        {"every window", "window.list", json::object(), is({"main", "second"})},
        {"title", "window.title", json::object(), is("Quorvale")},
        {"another window's title", "window.title", {{"label", "second"}}, is("Second")},
        {"theme", "window.theme", json::object(),
         [](const json& v) { return v == "light" || v == "dark"; }},
        {"scale", "window.scale_factor", json::object(), is(1)},
        {"inner size", "window.inner_size", json::object(), is({{"width", 1024}, {"height", 768}})},
        {"another window's size",
         "window.inner_size",
         {{"label", "second"}},
         is({{"width", 400}, {"height", 300}}),
         {},
         true},
        {"visible", "window.is_visible", json::object(), is(true)},
        {"maximized", "window.is_maximized", json::object(), is(false)},
        {"minimized", "window.is_minimized", json::object(), is(false)},
        {"fullscreen", "window.is_fullscreen", json::object(), is(false)},
        {"decorated", "window.is_decorated", json::object(), is(true)},
        {"resizable", "window.is_resizable", json::object(), is(true)},
        {"maximizable", "window.is_maximizable", json::object(), is(true)},
        {"minimizable", "window.is_minimizable", json::object(), is(true)},
        {"closable", "window.is_closable", json::object(), is(true)},
        {"enabled", "window.is_enabled", json::object(), is(true)},
        {"always on top", "window.is_always_on_top", json::object(), is(false)},
        {"current monitor", "window.current_monitor", json::object(), is(monitor)},
        {"primary monitor: the one, or none named", "window.primary_monitor", json::object(),
         [&](const json& v) { return v.is_null() || v == monitor; }},
        {"monitor at a point",
         "window.monitor_from_point",
         {{"x", 10}, {"y", 1023.5}},
         is(monitor)},
        {"no monitor there", "window.monitor_from_point", {{"x", 1280}, {"y", 0}}, is(nullptr)},
        {"cursor on the screen", "window.cursor_position", json::object(),
         [](const json& v) {
           // Half-open ranges, as for the monitor: the last pixel is 1279,1023. The object check
           // comes first, so that a null answer fails the row without being indexed.
           return v.is_object() && v["x"] >= 0 && v["x"] < 1280 && v["y"] >= 0 && v["y"] < 1024;
         }},
        {"a window that does not exist", "window.title", {{"label", "nope"}}, nullptr},
        {"a label that is not a string",
         "window.title",
         {{"label", 1}},
         nullptr,
         CommandErrorKind::invalid_args},
        {"a point without y",
         "window.monitor_from_point",
         {{"x", 1}},
         nullptr,
         CommandErrorKind::invalid_args},

        {"title-bar double click maximizes", "window.title_bar_toggle_maximize", json::object(),
         is(nullptr)},
        {"... and it shows", "window.is_maximized", json::object(), is(true), {}, true},
        {"maximized fills the work area",
         "window.outer_size",
         json::object(),
         [&](const json& v) { return v == monitor["work_area"]["size"]; },
         {},
         true},
        {"a second double click restores", "window.title_bar_toggle_maximize", json::object(),
         is(nullptr)},
        {"... and it shows", "window.is_maximized", json::object(), is(false), {}, true},

        // Changes: refused to pages by the table, real where GTK can make them.
        {"set title", "window.set_title", {{"title", "Renamed"}}, is(nullptr)},
        {"... read back", "window.title", json::object(), is("Renamed")},
        {"set title of another window",
         "window.set_title",
         {{"label", "second"}, {"title", "2"}},
         is(nullptr)},
        {"... read back", "window.title", {{"label", "second"}}, is("2")},
        {"set size", "window.set_size", {{"width", 900}, {"height", 700}}, is(nullptr)},
        {"... read back",
         "window.inner_size",
         json::object(),
         is({{"width", 900}, {"height", 700}}),
         {},
         true},
        {"a size of zero",
         "window.set_size",
         {{"width", 0}, {"height", 700}},
         nullptr,
         CommandErrorKind::invalid_args},
        {"not resizable", "window.set_resizable", {{"value", false}}, is(nullptr)},
        {"... read back", "window.is_resizable", json::object(), is(false)},
        {"... and so not maximizable", "window.is_maximizable", json::object(), is(false)},
        {"... nor maximized by a double click", "window.title_bar_toggle_maximize", json::object(),
         is(nullptr)},
        {"... stays as it was", "window.is_maximized", json::object(), is(false)},
        {"resizable again", "window.set_resizable", {{"value", true}}, is(nullptr)},
        {"a switch without its value", "window.set_resizable", json::object(), nullptr,
         CommandErrorKind::invalid_args},
        {"disabled", "window.set_enabled", {{"value", false}}, is(nullptr)},
        {"... read back", "window.is_enabled", json::object(), is(false)},
        {"not closable", "window.set_closable", {{"value", false}}, is(nullptr)},
        {"... read back", "window.is_closable", json::object(), is(false)},
        {"undecorated", "window.set_decorations", {{"value", false}}, is(nullptr)},
        {"... read back", "window.is_decorated", json::object(), is(false)},
        {"fullscreen", "window.set_fullscreen", {{"value", true}}, is(nullptr)},
        {"... read back", "window.is_fullscreen", json::object(), is(true), {}, true},
        {"... covering the monitor",
         "window.inner_size",
         json::object(),
         [&](const json& v) { return v == monitor["size"]; },
         {},
         true},
        {"not fullscreen", "window.set_fullscreen", {{"value", false}}, is(nullptr)},
        {"... read back", "window.is_fullscreen", json::object(), is(false), {}, true},
        {"hide another window", "window.hide", {{"label", "second"}}, is(nullptr)},
        {"... read back", "window.is_visible", {{"label", "second"}}, is(false)},
        {"show it", "window.show", {{"label", "second"}}, is(nullptr)},
        {"... read back", "window.is_visible", {{"label", "second"}}, is(true)},
        {"no position through GTK", "window.set_position", {{"x", 0}, {"y", 0}}, nullptr},
        {"no always-on-top through GTK", "window.set_always_on_top", {{"value", true}}, nullptr},
        {"close another window", "window.close", {{"label", "second"}}, is(nullptr)},
        {"... it is gone", "window.list", json::object(), is({"main"}), {}, true},
    };
    run_rows(d, rows, table);
  });
  // A fatal assertion in the body leaves only that lambda, so this line is still reached; it
  // reports an application run that itself ended in an error.
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

TEST(WindowOps, WebViewArea) {
  const auto rows = shell::detail::webview_operations();
  const auto ran = run_app([&](Driver& d) {
    // The position and size rows below ask once, so the page must have been laid out first.
    ASSERT_TRUE(d.wait_until([&] {
      const auto s = d.state("main");
      return s && s->width > 0;
    }));
    // Reads the backend on the main thread and waits for the answer. An error counts as "not
    // open". The future is shared because a const lambda can call `get` on a shared future but not
    // on a plain one.
    const auto inspector_open = [&d](const std::string& label) {
      auto p = std::make_shared<std::promise<bool>>();
      d.app.run_on_main([p, label] {
        p->set_value(shell::detail::backend::is_inspector_open(label).value_or(false));
      });
      return [p, f = p->get_future().share()] { return f.get(); }();
    };
    const std::string bootstrap = "qv-asset://localhost/bootstrap.html";
    // The number of web views carries the proof: one at first, two after "view-1" is created,
    // still two after both refused addresses, and one again once it is closed. The refused rows
    // use a new label, "view-2", so that they cannot fail merely for a label already taken.
    const std::vector<Row> table = {
        {"every web view", "webview.list", json::object(),
         [&](const json& v) {
           // The size is tested first, since the checks after it index the first element.
           return v.size() == 1 && v[0]["label"] == "main" && v[0]["window"] == "main" &&
                  below_menu_bar(v[0]["position"]) &&
                  v[0]["size"] == json({{"width", 1024}, {"height", 768}});
         }},
        {"position", "webview.position", json::object(), below_menu_bar},
        {"size", "webview.size", json::object(), is({{"width", 1024}, {"height", 768}})},
        {"a web view that does not exist", "webview.size", {{"label", "nope"}}, nullptr},
        {"new window on the asset origin",
         "webview.create",
         {{"label", "view-1"},
          {"url", bootstrap},
          {"title", "Extra"},
          {"width", 500},
          {"height", 400}},
         is({{"label", "view-1"}})},
        {"... listed", "webview.list", json::object(),
         [](const json& v) { return v.size() == 2 && v[1]["label"] == "view-1"; }},
        {"... at its size",
         "webview.size",
         {{"label", "view-1"}},
         is({{"width", 500}, {"height", 400}}),
         {},
         true},
        {"the same label again",
         "webview.create",
         {{"label", "view-1"}, {"url", bootstrap}},
         nullptr},
        {"a window on a foreign origin",
         "webview.create",
         {{"label", "view-2"}, {"url", "https://foreign.example/"}},
         nullptr,
         CommandErrorKind::not_allowed},
        {"a window on a file",
         "webview.create",
         {{"label", "view-2"}, {"url", "file:///etc/hosts"}},
         nullptr,
         CommandErrorKind::not_allowed},
        {"... none opened", "webview.list", json::object(),
         [](const json& v) { return v.size() == 2; }},
        {"close the new web view", "webview.close", {{"label", "view-1"}}, is(nullptr)},
        {"... gone",
         "webview.list",
         json::object(),
         [](const json& v) { return v.size() == 1; },
         {},
         true},

        // Changes: refused to pages by the table, real where the engine can make them.
        {"navigate", "webview.navigate", {{"url", bootstrap + "?navigated"}}, is(nullptr)},
        {"a relative address",
         "webview.navigate",
         {{"url", "bootstrap.html"}},
         nullptr,
         CommandErrorKind::invalid_args},
        {"zoom out of range",
         "webview.set_zoom",
         {{"scale", 10}},
         nullptr,
         CommandErrorKind::invalid_args},
        {"a colour out of range",
         "webview.set_background_color",
         {{"color", {0, 0, 300}}},
         nullptr,
         CommandErrorKind::invalid_args},
        {"a colour", "webview.set_background_color", {{"color", {0, 0, 0, 0}}}, is(nullptr)},
        {"no position inside the window", "webview.set_position", {{"x", 1}, {"y", 1}}, nullptr},
    };
    run_rows(d, rows, table);
    // What the page sees of the navigation and the zoom.
    EXPECT_TRUE(d.wait_for_page("main", bootstrap + "?navigated"))
        << d.eval("main", "return location.href").value_or("?");
    // Sent only after the navigated page has been seen, so that the width below is measured on
    // that page.
    EXPECT_TRUE(call(d, rows, "webview.set_zoom", {{"scale", 2}}).has_value());
    // At scale 2 a web view 1024 pixels wide holds 512 CSS pixels. It is polled because the page
    // is laid out anew some time after the call has answered.
    EXPECT_TRUE(d.wait_until([&] {
      const auto width = d.eval("main", "return innerWidth");
      return width && *width == 512;
    })) << d.eval("main", "return innerWidth").value_or("?");

    // The inspector opens docked in the window and closes again.
    EXPECT_FALSE(inspector_open("main"));
    // One operation both opens and closes, so each toggle is sent once, outside the polling, and
    // the second waits until the first has shown its effect.
    EXPECT_TRUE(call(d, rows, "webview.toggle_inspector", json::object()).has_value());
    EXPECT_TRUE(d.wait_until([&] { return inspector_open("main"); }));
    EXPECT_TRUE(call(d, rows, "webview.toggle_inspector", json::object()).has_value());
    EXPECT_TRUE(d.wait_until([&] { return !inspector_open("main"); }));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// Window options of the configuration reach the window.
TEST(WindowOps, ConfiguredOptionsAreHonoured) {
  const auto rows = shell::detail::window_operations();
  const auto ran = run_app(
      [&](Driver& d) {
        // Waits for the window to exist, not to be visible, which this one is configured never to
        // be at the start.
        ASSERT_TRUE(d.wait_until([&] { return d.app.window("hidden").has_value(); }));
        run_rows(d, rows,
                 {
                     {"undecorated", "window.is_decorated", json::object(), is(false)},
                     {"not closable", "window.is_closable", json::object(), is(false)},
                     {"maximized", "window.is_maximized", json::object(), is(true), {}, true},
                     {"a window that starts hidden",
                      "window.is_visible",
                      {{"label", "hidden"}},
                      is(false)},
                     {"... with its title", "window.title", {{"label", "hidden"}}, is("Hidden")},
                     {"... not resizable", "window.is_resizable", {{"label", "hidden"}}, is(false)},
                     {"... nor maximizable then",
                      "window.is_maximizable",
                      {{"label", "hidden"}},
                      is(false)},
                 });
      },
      without_startup_navigation,
      [](shell::Context& ctx) {
        // A reference into the vector: finish with it before the `push_back` below, which may move
        // the elements and leave it dangling.
        auto& main = ctx.windows.at(0);
        main.decorations = false;
        main.closable = false;
        main.maximized = true;
        shell::WindowConfig hidden;
        hidden.label = "hidden";
        hidden.title = "Hidden";
        hidden.url = "qv-asset://localhost/bootstrap.html";
        hidden.visible = false;
        // Maximizable is not set here, yet the row above expects false for it: a window that
        // cannot be resized does not count as maximizable either.
        hidden.resizable = false;
        ctx.windows.push_back(hidden);
      });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
