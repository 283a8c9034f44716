// The application menu, its actions and the logout handler, on real windows.
#include "backend/menu.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "app_driver.hpp"
#include "backend/window.hpp"
#include "constants.hpp"
#include "current_url.hpp"
#include "logout.hpp"
#include "menu_actions.hpp"
#include "process.hpp"
#include "setup.hpp"
#include "standin.hpp"
#include "test_ports.hpp"
#include "waits.hpp"

namespace {

using ::on_main;

// Runs `task` on the main thread and waits for it.
template <class T>
std::optional<T> on_main(const shell::AppHandle& app, std::function<T()> task) {
  // Shared with the queued closure: after a timeout this function returns while the closure may
  // still be waiting to run, and it then sets a value that nobody reads. T cannot be deduced from
  // a lambda through std::function, so callers name it, as in on_main<bool>(...).
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  app.run_on_main([promise, task = std::move(task)] { promise->set_value(task()); });
  // An empty result means that the task had not finished within ten seconds, which is different
  // from a task that returned an empty value.
  if (future.wait_for(10s) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// A set, so comparisons with an expected set do not depend on the order in which the application
// lists its windows.
std::set<std::string> labels(const shell::AppHandle& app) {
  std::set<std::string> out;
  for (const auto& w : app.windows()) out.insert(w.label());
  return out;
}

// Every label but "main". Erasing an absent key does nothing, so this also works once the main
// window is closed.
std::set<std::string> view_labels(const shell::AppHandle& app) {
  auto out = labels(app);
  out.erase("main");
  return out;
}

// Menu events as the application sees them.
struct Recorder {
  // Guards `ids`: the menu handler appends to it while the test body, on another thread, polls it
  // through saw().
  std::mutex lock;
  std::vector<std::string> ids;

  void listen(const shell::AppHandle& app) {
    // The handler keeps `this`, so a Recorder must outlive the application it listens to; the
    // tests declare it before run_app for that reason.
    app.on_menu_event([this](const shell::AppHandle&, const shell::MenuEvent& e) {
      std::lock_guard l(lock);
      ids.push_back(e.id);
    });
  }
  // Searches everything recorded so far, so an id stays seen once it has arrived. To check order
  // or repeats, compare `ids` itself.
  bool saw(const std::string& id) {
    std::lock_guard l(lock);
    return std::ranges::find(ids, id) != ids.end();
  }
};

// The X windows of this process titled "Quorvale".
std::set<std::string> x_windows() {
  // As a set, one snapshot can be compared with a later one: the id missing from the earlier
  // snapshot is the newly opened window.
  const auto ids = windows_of(getpid(), "Quorvale");
  return {ids.begin(), ids.end()};
}

// A real key press through the X server, into the given top-level window.
bool press(const std::string& x_window, const std::string& keys) {
  // The key goes to whichever window has the focus, so --sync first waits until the wanted window
  // is active. Because of the &&, no key is sent when the activation fails.
  const std::string command = "timeout 10 xdotool windowactivate --sync " + x_window +
                              " && xdotool key --clearmodifiers " + keys;
  // True says that both commands succeeded, not that the application has handled the key. Callers
  // therefore wait for the effect separately.
  return std::system(command.c_str()) == 0;
}

// Replaces the recorded address that new_window reads. The lock is the state's own, since the
// application may use the value from another thread; std::nullopt stands for nothing recorded.
void set_recorded(const shell::AppHandle& app, std::optional<std::string> url) {
  auto& current = app.state<qv::CurrentUrl>();
  std::lock_guard lock(current.lock);
  current.value = std::move(url);
}

// False also covers a missing window, a failed query and an answer that takes longer than five
// seconds, so waiting for true is the stronger check.
bool inspector_open(Driver& d, const std::string& label) {
  const auto window = d.app.window(label);
  if (!window) return false;
  // The answer may arrive after the wait below has given up, so the callback shares ownership of
  // the promise.
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  window->is_inspector_open().deliver(
      [promise](shell::Result<bool> open) { promise->set_value(open.value_or(false)); });
  return future.wait_for(5s) == std::future_status::ready && future.get();
}

// The menu the GTK backend installed, read back from GTK's own objects.
TEST(Menu, InstalledAsTheTableSays) {
  StandIn standin({LIVE_PORT});
  std::vector<shell::detail::backend::InstalledSubmenu> menu;
  const auto ran = run_app([&](Driver& d) {
    // GTK objects belong to the main thread, so they are read there. If the task times out, the
    // menu stays empty and the comparison with the table fails.
    menu = on_main<decltype(menu)>(d.app, [] {
             return shell::detail::backend::installed_menu();
           }).value_or(decltype(menu){});
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;

  struct Row {
    const char* submenu;
    const char* label;  // "-" for a separator
    const char* accelerator;
  };
  // Shortcuts in GTK's own spelling. Services, Hide, Hide Others and Show All have no counterpart
  // here; the separators around them collapse into one.
  const Row expected[] = {
      {"Quorvale Desktop", "About Quorvale Desktop", ""},
      {"Quorvale Desktop", "Site Permissions…", ""},
      {"Quorvale Desktop", "-", ""},
      {"Quorvale Desktop", "Quit", "<Control>q"},
      {"Edit", "Undo", "<Control>z"},
      {"Edit", "Redo", "<Shift><Control>z"},
      {"Edit", "-", ""},
      {"Edit", "Cut", "<Control>x"},
      {"Edit", "Copy", "<Control>c"},
      {"Edit", "Paste", "<Control>v"},
      {"Edit", "Select All", "<Control>a"},
      {"Edit", "-", ""},
      {"Edit", "Find…", "<Control>f"},
      {"View", "Reload", "<Control>r"},
      {"View", "Developer Tools", "<Shift><Control>i"},
      {"View", "-", ""},
      {"View", "Fullscreen", "F11"},
      {"View", "-", ""},
      {"View", "Zoom In", "<Control>plus"},
      {"View", "Zoom Out", "<Control>minus"},
      {"View", "Actual Size", "<Control>0"},
      {"Window", "New Window", "<Control>n"},
      {"Window", "Minimize", ""},
      {"Window", "Maximize", ""},
      {"Window", "Close Window", "<Control>w"},
  };
  // Each row becomes one string, so order, label and shortcut are compared together and a mismatch
  // prints legibly. Undo gives "Edit | Undo | <Control>z"; a separator in View gives "View | - |
  // ", with nothing after the last bar.
  std::vector<std::string> want, got;
  for (const auto& row : expected)
    want.push_back(std::string(row.submenu) + " | " + row.label + " | " + row.accelerator);
  for (const auto& sub : menu) {
    for (const auto& item : sub.items) {
      got.push_back(sub.title + " | " + (item.separator ? "-" : item.label) + " | " +
                    item.accelerator);
      // Separators have no action to run, so only real items must be enabled and bound to one.
      if (!item.separator) {
        EXPECT_TRUE(item.enabled) << item.label;
        EXPECT_FALSE(item.action.empty()) << item.label;
      }
    }
  }
  EXPECT_EQ(got, want);
  // Checked apart from the items: a submenu without any items would add nothing to `got` and go
  // unnoticed there.
  std::vector<std::string> titles;
  for (const auto& sub : menu) titles.push_back(sub.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Quorvale Desktop", "Edit", "View", "Window"}));
}

// Real key presses reach the menu's actions, even Ctrl+Shift+I, which GTK
// would otherwise take for its own inspector.
TEST(Menu, ShortcutsProduceMenuEvents) {
  StandIn standin({LIVE_PORT});
  Recorder recorder;
  const auto ran = run_app([&](Driver& d) {
    recorder.listen(d.app);
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    std::set<std::string> ours;
    // With exactly one X window, the first id in the set must be the main window's.
    ASSERT_TRUE(d.wait_until([&] { return (ours = x_windows()).size() == 1; }));
    const std::string main = *ours.begin();
    struct Row {
      const char* keys;
      const char* id;
    };
    // New Window last: its window takes the focus.
    for (const Row row :
         {Row{"ctrl+r", "reload"}, Row{"ctrl+shift+i", "devtools"}, Row{"ctrl+n", "new_window"}}) {
      SCOPED_TRACE(row.keys);
      ASSERT_TRUE(press(main, row.keys));
      // The event may reach the recorder after xdotool has exited, so it is polled for. The next
      // key is pressed only after this wait, which keeps the recorded order predictable.
      EXPECT_TRUE(d.wait_until([&] { return recorder.saw(row.id); }, 5s));
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  std::lock_guard lock(recorder.lock);
  // The whole list is compared, so a key that fired twice or set off another item fails here,
  // although saw() would have been satisfied.
  EXPECT_EQ(recorder.ids, (std::vector<std::string>{"reload", "devtools", "new_window"}));
}

TEST(Menu, CtrlQQuitsWithStatusZero) {
  StandIn standin({LIVE_PORT});
  // Starts the built program as a process of its own, since the result under test is its exit
  // status.
  const auto outcome = run_process({QV_APP_BINARY}, {}, [&](pid_t pid) {
    const auto window = wait_for_window(pid);
    ASSERT_TRUE(window) << window.error();
    // The setup step installs the menu just after the window maps, and
    // nothing outside the process tells when: the key is pressed again until
    // the program has quit.
    int presses = 0;
    EXPECT_TRUE(wait_for(
        [&] {
          // Looked at before each press, so no key is aimed at a process that has already ended.
          // `presses` counts only the presses xdotool reported as done, for the failure message.
          if (has_ended(pid)) return true;
          presses += press(*window, "ctrl+q");
          return false;
        },
        20s, [&] { return std::to_string(presses) + " presses; " + describe_windows_of(pid); },
        500ms));
  });
  EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
}

// Close Window (Ctrl+W) closes the focused window only.
TEST(Menu, CtrlWClosesTheFocusedWindow) {
  StandIn standin({LIVE_PORT});
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    // Snapshot taken before the second window opens; the id that is not in it is the view
    // window's.
    std::set<std::string> before;
    ASSERT_TRUE(d.wait_until([&] { return (before = x_windows()).size() == 1; }));
    ASSERT_TRUE(on_main(d.app, [&] { qv::new_window(d.app); }));
    std::string view_x;
    // The window is in the application's list before X shows it under its title, so its X id has
    // to be waited for.
    ASSERT_TRUE(d.wait_until([&] {
      for (const auto& id : x_windows())
        if (!before.contains(id)) view_x = id;
      return !view_x.empty();
    }));
    ASSERT_TRUE(press(view_x, "ctrl+w"));
    // Waits for exactly {"main"}: the focused view window has to go and the main window has to
    // stay.
    EXPECT_TRUE(d.wait_until([&] { return labels(d.app) == std::set<std::string>{"main"}; }));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// "view-" followed by a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a
// or b, all in lower case.
const std::regex VIEW_LABEL(
    "view-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(NewWindow, OpensWhereTheUserIs) {
  StandIn standin({LIVE_PORT});
  const std::string live(qv::LIVE_ORIGIN);
  struct Row {
    const char* name;
    std::optional<std::string> recorded;
    std::optional<std::string> opens;  // nothing: no window
  };
  // An absent address and an empty one differ: std::nullopt falls back to the live origin, while
  // "" counts as a recorded address that does not parse, so no window opens. In the second row the
  // parser resolves "/a/../projects/7" to "/projects/7" and keeps the query and the fragment.
  const Row rows[] = {
      {"nothing recorded: the live origin", std::nullopt, live + "/"},
      {"a deeper address, as the parser writes it", live + "/a/../projects/7?q=1#top",
       live + "/projects/7?q=1#top"},
      {"a bare origin gains a slash", "https://127.0.0.2", "https://127.0.0.2/"},
      {"the empty string", "", std::nullopt},
      {"not a url", "not a url", std::nullopt},
  };
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      set_recorded(d.app, row.recorded);
      // Windows opened by earlier rows stay open, so each row is measured against its own starting
      // set and not against an empty one.
      const auto before = view_labels(d.app);
      ASSERT_TRUE(on_main(d.app, [&] { qv::new_window(d.app); }));
      // Read without polling: new_window has run to its end on the main thread, and by then the
      // new window must be listed.
      const auto after = view_labels(d.app);
      if (!row.opens) {
        EXPECT_EQ(after, before);
        continue;
      }
      ASSERT_EQ(after.size(), before.size() + 1);
      std::string label;
      for (const auto& l : after)
        if (!before.contains(l)) label = l;
      // 5 characters for "view-", 32 hex digits and 4 hyphens make 41.
      EXPECT_EQ(label.size(), 41u);
      EXPECT_TRUE(std::regex_match(label, VIEW_LABEL)) << label;
      const auto state = d.state(label);
      ASSERT_TRUE(state.has_value());
      // Compares the address the window reports, without waiting for a page to load there.
      EXPECT_EQ(state->url, *row.opens);
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

TEST(NewWindow, TwoInARowAreTwoWindowsOfTheSameKind) {
  StandIn standin({LIVE_PORT});
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    // Through the menu-event handler, as the menu calls it.
    ASSERT_TRUE(on_main(d.app, [&] {
      // Both events are handled within one main-thread task, so the second arrives before the
      // first window has had a chance to load its page.
      qv::on_menu_event(d.app, {"new_window"});
      qv::on_menu_event(d.app, {"new_window"});
    }));
    const auto views = view_labels(d.app);
    // Labels identify windows, so two entries in the set also show that the second call made a
    // label of its own.
    ASSERT_EQ(views.size(), 2u);
    for (const auto& label : views) {
      SCOPED_TRACE(label);
      EXPECT_TRUE(std::regex_match(label, VIEW_LABEL));
      EXPECT_TRUE(d.wait_for_page(label, std::string(qv::LIVE_ORIGIN_SLASH)));
      std::optional<shell::WindowState> state;
      // Visibility and size can lag behind the loaded page, so they are polled before the exact
      // values are compared.
      ASSERT_TRUE(d.wait_until([&] {
        state = d.state(label);
        return state && state->visible && state->width > 0;
      }));
      EXPECT_EQ(state->title, "Quorvale");
      EXPECT_EQ(state->width, 1024);
      EXPECT_EQ(state->height, 768);
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// Only the exact ids act: nothing is trimmed or folded.
TEST(NewWindow, OnlyTheExactIdActs) {
  StandIn standin({LIVE_PORT});
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    // The last id is the ten characters of "new_window" plus a NUL, eleven in all. A comparison
    // that treated it as a C string would stop at the NUL and accept it.
    for (const std::string& id :
         std::vector<std::string>{"New_Window", "new_window ", " new_window", "new-window",
                                  "new_windows", "new", "", std::string("new_window\0", 11)}) {
      SCOPED_TRACE("\"" + id + "\"");
      ASSERT_TRUE(on_main(d.app, [&] { qv::on_menu_event(d.app, {id}); }));
      // An accepted id would have added its window before on_main returned, so one look is enough
      // here.
      EXPECT_EQ(labels(d.app), std::set<std::string>{"main"});
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// A logged-in user stays logged in: view windows share the main window's
// cookies and storage.
TEST(NewWindow, SharesTheMainWindowsSession) {
  StandIn standin({LIVE_PORT});
  shell::Result<nlohmann::json> seen = shell::fail("not run");
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    // Writes one cookie and one localStorage entry from the main window for the view window to
    // read back. Storage is kept per origin, so both windows must be on the live page before
    // either script runs.
    ASSERT_TRUE(d.eval("main",
                       "document.cookie = 'session=s1; Secure; SameSite=Lax; Max-Age=600';"
                       "localStorage.setItem('user', 'u1'); return true"));
    ASSERT_TRUE(on_main(d.app, [&] { qv::new_window(d.app); }));
    const auto views = view_labels(d.app);
    ASSERT_EQ(views.size(), 1u);
    ASSERT_TRUE(d.wait_for_page(*views.begin(), std::string(qv::LIVE_ORIGIN_SLASH)));
    seen = d.eval(*views.begin(), "return [document.cookie, localStorage.getItem('user')]");
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_TRUE(seen.has_value()) << seen.error().message;
  EXPECT_EQ(*seen, nlohmann::json::parse(R"(["session=s1", "u1"])"));
}

// Ctrl+Shift+I pressed in a view window acts on the main window's inspector.
TEST(DeveloperTools, TogglesTheMainWindowsInspectorFromAViewWindow) {
  StandIn standin({LIVE_PORT});
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    std::set<std::string> before;
    ASSERT_TRUE(d.wait_until([&] { return (before = x_windows()).size() == 1; }));
    ASSERT_TRUE(on_main(d.app, [&] { qv::new_window(d.app); }));
    // The one view window just opened; its label is copied before the temporary set goes away.
    const std::string view = *view_labels(d.app).begin();
    std::string view_x;
    ASSERT_TRUE(d.wait_until([&] {
      for (const auto& id : x_windows())
        if (!before.contains(id)) view_x = id;
      return !view_x.empty();
    }));
    ASSERT_TRUE(d.wait_for_page(view, std::string(qv::LIVE_ORIGIN_SLASH)));
    // The same key is pressed twice: the first press must open the inspector and the second must
    // close it.
    for (const bool expect_open : {true, false}) {
      SCOPED_TRACE(expect_open ? "opening" : "closing");
      ASSERT_TRUE(press(view_x, "ctrl+shift+i"));
      // The view window has to have the focus after each press, even though the inspector that
      // changed belongs to "main".
      EXPECT_TRUE(d.wait_until(
          [&] {
            const auto state = d.state(view);
            return state && state->focused;
          },
          5s));
      EXPECT_TRUE(d.wait_until([&] { return inspector_open(d, "main") == expect_open; }, 10s));
      // Asked only after the main window's inspector has reached its new state, when the key press
      // is known to have taken effect.
      EXPECT_FALSE(inspector_open(d, view));
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

TEST(DeveloperTools, DoesNothingWithoutAMainWindow) {
  StandIn standin({LIVE_PORT});
  const auto ran = run_app([&](Driver& d) {
    // The view window is opened before "main" closes, because the application ends with its last
    // window.
    ASSERT_TRUE(on_main(d.app, [&] { qv::new_window(d.app); }));
    const std::string view = *view_labels(d.app).begin();
    d.app.window("main")->close();
    // close() does not finish at once, so the test waits until "main" can no longer be looked up
    // before toggling.
    ASSERT_TRUE(d.wait_until([&] { return !d.app.window("main"); }));
    ASSERT_TRUE(on_main(d.app, [&] { qv::toggle_devtools(d.app); }));
    std::this_thread::sleep_for(500ms);  // room for an inspector that should not open
    EXPECT_FALSE(inspector_open(d, view));
    EXPECT_EQ(labels(d.app), std::set<std::string>{view});
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// The parameter is the number of view windows open at logout. The plain TEST(Logout, ...) cases
// further down do not use this fixture.
class Logout : public ::testing::TestWithParam<int> {};

// With 0 or 3 view windows: they all close; main is shown and focused, on the
// page it was showing.
TEST_P(Logout, ClosesEveryViewWindowAndBringsMainForward) {
  StandIn standin({LIVE_PORT});
  const int views = GetParam();
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    // Makes the recorded address differ from the page "main" is showing. Had logout sent "main" to
    // the recorded address, the last check on its url would fail.
    set_recorded(d.app, std::string(qv::LIVE_ORIGIN) + "/deeper");
    for (int i = 0; i < views; ++i) ASSERT_TRUE(on_main(d.app, [&] { qv::new_window(d.app); }));
    ASSERT_EQ(view_labels(d.app).size(), static_cast<size_t>(views));
    // A view window has the focus when there is one.
    if (views > 0) {
      // "main" must have lost the focus first; otherwise the focus check after logout would pass
      // without anything having been brought forward.
      EXPECT_TRUE(d.wait_until([&] {
        const auto main = d.state("main");
        return main && !main->focused;
      }));
    }
    ASSERT_TRUE(on_main(d.app, [&] { qv::on_logout(d.app); }));
    // Windows close over later turns of the main loop, so the label set is polled and not read
    // once.
    EXPECT_TRUE(d.wait_until([&] { return labels(d.app) == std::set<std::string>{"main"}; }));
    std::optional<shell::WindowState> main;
    EXPECT_TRUE(d.wait_until([&] {
      main = d.state("main");
      return main && main->visible && main->focused;
    }));
    EXPECT_EQ(main->url, qv::LIVE_ORIGIN_SLASH);  // not navigated
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// The generator names the cases "3_views" and "0_views"; GoogleTest accepts only letters, digits
// and underscores in such names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(ViewWindows, Logout, ::testing::Values(3, 0),
                         [](const auto& info) { return std::to_string(info.param) + "_views"; });

TEST(Logout, WithMainClosedStillClosesTheOthers) {
  StandIn standin({LIVE_PORT});
  // Not empty to begin with, so a body that stops early cannot satisfy the final check for an
  // empty set.
  std::set<std::string> left = {"not run"};
  const auto ran = run_app([&](Driver& d) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(on_main(d.app, [&] { qv::new_window(d.app); }));
    d.app.window("main")->close();
    ASSERT_TRUE(d.wait_until([&] { return !d.app.window("main"); }));
    // Confirms that closing "main" took no view window with it, so the three that must vanish are
    // still there when logout runs.
    ASSERT_EQ(view_labels(d.app).size(), 3u);
    ASSERT_TRUE(on_main(d.app, [&] { qv::on_logout(d.app); }));
    // With its last window gone the application ends.
    EXPECT_TRUE(d.wait_until([&] { return labels(d.app).empty(); }));
    left = labels(d.app);
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_TRUE(left.empty());
}

// The live web application's page sends "logout-happened"; any payload does.
TEST(Logout, FollowsTheEventFromAPageWhateverItsPayload) {
  StandIn standin({LIVE_PORT});
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    // Each payload is pasted into the script as JavaScript source, not JSON, which is why
    // undefined and the unquoted key in {a: 2} are possible.
    for (const char* payload : {"undefined", "null", "{}", "'bye'", "[1, {a: 2}]"}) {
      SCOPED_TRACE(payload);
      // The previous round left only "main", so each payload gets two fresh windows to close.
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(on_main(d.app, [&] { qv::new_window(d.app); }));
      ASSERT_EQ(view_labels(d.app).size(), 2u);
      const auto sent =
          d.eval("main", std::string("await window.__QV_SHELL__.emit('logout-happened', ") +
                             payload + "); return true");
      ASSERT_TRUE(sent.has_value()) << sent.error().message;
      EXPECT_TRUE(d.wait_until([&] { return labels(d.app) == std::set<std::string>{"main"}; }));
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// A menu that fails to build: the step stops before any handler, before
// "main" exists, and nothing is installed.
shell::Result<shell::Menu> failing_menu(const shell::AppHandle&) {
  // This item is valid, so the failure comes midway, with one item already built. In the next one
  // the modifier is fine and the key "Nope" is not, and its error is passed on unchanged.
  auto reload = shell::custom_item("reload", "Reload", true, "CmdOrCtrl+R");
  if (!reload) return std::unexpected(reload.error());
  auto broken = shell::custom_item("new_window", "New Window", true, "CmdOrCtrl+Nope");
  if (!broken) return std::unexpected(broken.error());
  return shell::Menu{};
}

// Used twice: compared as it stands with the returned error, and escaped as part of a pattern for
// the process's last words.
constexpr const char* FAILING_MENU_ERROR =
    "menu item \"new_window\": invalid accelerator \"CmdOrCtrl+Nope\": unknown key \"Nope\"";

TEST(SetupFailure, StopsBeforeAnyHandlerOrWindow) {
  StandIn standin({LIVE_PORT});
  std::optional<shell::Error> failure;
  Recorder recorder;
  std::set<std::string> after_setup;
  std::vector<shell::detail::backend::InstalledSubmenu> installed;
  const auto ran = run_app(
      [&](Driver& d) {
        // The setup step runs in the same main-loop turn that creates "probe".
        ASSERT_TRUE(d.wait_until([&] { return d.app.window("probe").has_value(); }));
        // An empty task run through the main loop: once it has returned, the turn that created
        // "probe" is over, and the setup step with it.
        ASSERT_TRUE(on_main(d.app, [] {}));
        after_setup = labels(d.app);
        // Has to be read before the test installs a menu of its own below, or that one would be
        // found here.
        installed = on_main<decltype(installed)>(d.app, [] {
                      return shell::detail::backend::installed_menu();
                    }).value_or(decltype(installed){});
        // A working menu installed afterwards: its New Window reaches the
        // recorder, and would reach the program's handler had one been registered.
        recorder.listen(d.app);
        // Has the id and the shortcut of the program's own New Window item, so a handler left
        // registered by the failed step would react to it.
        auto item = shell::custom_item("new_window", "New Window", true, "CmdOrCtrl+N");
        ASSERT_TRUE(
            on_main<bool>(d.app, [&] {
              return d.app.set_menu({{shell::Submenu{"Window", {*item}, true}}}).has_value();
            }).value_or(false));
        std::set<std::string> ours;
        ASSERT_TRUE(d.wait_until([&] { return (ours = x_windows()).size() == 1; }));
        ASSERT_TRUE(press(*ours.begin(), "ctrl+n"));
        EXPECT_TRUE(d.wait_until([&] { return recorder.saw("new_window"); }, 5s));
        // The recorder has seen the event by now, so the lack of a second window means that no
        // handler opened one, not that the key was lost.
        EXPECT_EQ(labels(d.app), std::set<std::string>{"probe"});
        // No logout listener either: it would close "probe", which is not "main".
        ASSERT_TRUE(d.app.emit("logout-happened", nullptr).has_value());
        ASSERT_TRUE(on_main(d.app, [] {}));
        std::this_thread::sleep_for(500ms);  // room for a close that should not come
        EXPECT_EQ(labels(d.app), std::set<std::string>{"probe"});
      },
      [&](shell::Builder& b) {
        b.setup([&](const shell::AppHandle& app) -> shell::Result<void> {
          // A window of the test's own keeps the application running.
          (void)app.create_window({"probe", "bootstrap.html", "Quorvale", 400, 300});
          // Keeps the error for the checks after the run and reports success to the shell, so the
          // application goes on running and can be inspected.
          if (auto ok = qv::setup_with_menu(app, failing_menu); !ok) failure = ok.error();
          return {};
        });
      },
      [](shell::Context& ctx) { ctx.windows.clear(); });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message, FAILING_MENU_ERROR);
  EXPECT_EQ(after_setup, std::set<std::string>{"probe"});
  EXPECT_TRUE(installed.empty());
}

TEST(SetupFailure, EndsTheProcessWithTheShellsFatalMessage) {
  // In this style GoogleTest runs the test binary afresh for the child, so the child does not
  // inherit threads or GTK state from tests that ran earlier in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Should run_app return, the body exits with 0 and misses the expected 101. The message is
  // escaped for the pattern: "CmdOrCtrl+Nope" becomes "CmdOrCtrl\+Nope", since a bare + would mean
  // repetition.
  EXPECT_EXIT(
      {
        // The body holds the program open: only the failing step may end it.
        (void)run_app([](Driver&) { std::this_thread::sleep_for(5s); },
                      [](shell::Builder& b) {
                        // Here the step's result is handed straight back, so the error reaches the
                        // shell, which ends the process.
                        b.setup([](const shell::AppHandle& app) {
                          return qv::setup_with_menu(app, failing_menu);
                        });
                      });
        std::exit(0);
      },
      ::testing::ExitedWithCode(101),
      std::string("^Failed to setup app: error encountered during setup hook: ") +
          std::regex_replace(FAILING_MENU_ERROR, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") +
          "\n$");
}

}  // namespace
