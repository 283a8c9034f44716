// A backend without a toolkit (fake_backend.hpp): without a scene, for the
// fuzzers and the portable code's unit tests, posted tasks (the main thread's
// and the runtime's alike) wait in one queue the caller runs; time does not
// pass, so delayed work never runs; there are no windows, so every operation
// that would touch one finds it gone; and nothing reaches the desktop, the
// network or another copy of the program. With a scene, the whole seam works
// on the scene's own clock, and the test answers for the network and pages.
#include "fake_backend.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "backend/app.hpp"
#include "backend/desktop.hpp"
#include "backend/find_bar.hpp"
#include "backend/folders.hpp"
#include "backend/http.hpp"
#include "backend/image.hpp"
#include "backend/inspector.hpp"
#include "backend/instance_endpoint.hpp"
#include "backend/launcher.hpp"
#include "backend/menu.hpp"
#include "backend/page_menu.hpp"
#include "backend/page_process.hpp"
#include "backend/page_zoom.hpp"
#include "backend/program.hpp"
#include "backend/runtime_loop.hpp"
#include "backend/site_permissions.hpp"
#include "backend/tray.hpp"
#include "backend/window.hpp"
#include "backend/window_changes.hpp"
#include "backend/window_geometry.hpp"
#include "backend/window_queries.hpp"
#include "paths/environment.hpp"

namespace shell::detail::backend {
namespace {

// The one queue behind post, post_runtime and run_in_worker. Being a local static, it is built on
// first use, whatever order the program's globals are set up in.
std::vector<std::function<void()>>& queue() {
  static std::vector<std::function<void()>> tasks;
  return tasks;
}

// The scene, while one exists, and what its loop keeps.
fake::Scene* scene = nullptr;
// Owns the delegate from start_toolkit to tear_down; the scene itself holds only a raw pointer to
// it.
std::shared_ptr<Delegate> held_delegate;
// Keyed by the absolute time on the scene's clock, not by the delay. Tasks due at the same time
// run in the order they were added, as a multimap keeps equal keys in insertion order.
std::multimap<std::chrono::milliseconds, std::function<void()>> timers;
bool quitting = false;

// Needs a scene: callers check for one first.
void log(std::string entry) { scene->log.push_back(std::move(entry)); }

// With the clock at 200 ms, a delay of 50 ms is stored under 250 ms. Without a scene the task is
// dropped.
void later(std::chrono::milliseconds delay, std::function<void()> task) {
  if (scene) timers.emplace(scene->now + delay, std::move(task));
}

// A load ends after the current event, as the scene says; a failed one is
// reported to the delegate first and leaves the view where it was.
void settle_later(std::string label, std::string url, std::function<void(LoadOutcome)> settled) {
  // Captures the label rather than the window, and looks it up when the task runs: the window, or
  // the whole scene, may be gone by then, which settles as window_gone.
  post([label = std::move(label), url = std::move(url), settled = std::move(settled)] {
    auto* w = scene ? scene->window(label) : nullptr;
    if (!w) {
      if (settled) settled(LoadOutcome::window_gone);
      return;
    }
    const auto outcome = scene->load(*w, url);
    if (outcome == LoadOutcome::finished) w->url = url;
    if (outcome == LoadOutcome::network_failure && held_delegate)
      held_delegate->load_failed({label, url, false});
    if (settled) settled(outcome);
  });
}

// Connects the program's message handler to the scene, from where Scene::hand_over calls it.
// Stopping is final: a later start does nothing.
class SceneListener final : public InstanceListener {
 public:
  void start(OnMessage on_message) override {
    if (scene && !stopped_) scene->listener = std::move(on_message);
  }
  void stop() override {
    stopped_ = true;
    if (scene) scene->listener = nullptr;
  }

 private:
  bool stopped_ = false;
};

}  // namespace

// Must come before run_loop: it installs the delegate and clears the quit flag, which an earlier
// run in the same process may have left set.
Result<void> start_toolkit(const Context&, std::shared_ptr<Delegate> delegate) {
  if (!scene) return fail("the fake backend has no toolkit");
  held_delegate = std::move(delegate);
  scene->delegate = held_delegate.get();
  quitting = false;
  return {};
}
void prepare_web(const WebStorage&) {}
// Runs all queued tasks first and moves the clock only when the queue is empty, jumping straight
// to the next timer. It ends on quit, when no timers are left, or when the next one lies beyond
// the horizon: with timers at 100 and 300 ms and a horizon of 200 ms, the first runs and the
// second does not.
int run_loop(std::function<void()> ready) {
  if (!scene) return 1;
  post(std::move(ready));
  while (!quitting) {
    if (!queue().empty()) {
      // Tasks may post more while they run, which would invalidate the iteration, so the batch is
      // moved out first. A quit during a batch takes effect once the whole batch has run.
      auto batch = std::exchange(queue(), {});
      for (auto& task : batch) task();
      continue;
    }
    if (timers.empty() || timers.begin()->first > scene->horizon) break;
    // The timer leaves the map before it is called, so its task is free to add or clear timers.
    auto next = timers.extract(timers.begin());
    scene->now = next.key();
    next.mapped()();
  }
  return 0;
}
void tear_down() {
  if (scene) {
    // Copied before the windows are closed, so that a test can still see which were open at the
    // end.
    scene->at_end = scene->windows;
    while (!scene->windows.empty()) close(scene->windows.front().label);
    scene->delegate = nullptr;
  }
  // Only after the closing above, since close reports each window to the delegate.
  held_delegate.reset();
  timers.clear();
}
void post(std::function<void()> task) { queue().push_back(std::move(task)); }
void post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  later(delay, std::move(task));
}
// There is no second thread: the work is done before this returns, and only the follow-up waits in
// the queue.
void run_in_worker(std::function<void()> work, std::function<void()> then) {
  work();
  queue().push_back(std::move(then));
}
// Only sets the flag; run_loop looks at it between batches and timers.
void quit() { quitting = true; }
void present(std::string_view label, std::string_view) {
  auto* w = scene ? scene->window(label) : nullptr;
  // A window that is already visible is left alone and not logged, so repeated calls leave a
  // single entry.
  if (!w || w->visible) return;
  w->visible = w->focused = true;
  log("present " + w->label);
}

// Shares the main thread's queue, so runtime work and main-thread work run one at a time in the
// order they were posted.
void post_runtime(std::function<void()> work) { queue().push_back(std::move(work)); }
void post_runtime_after(std::chrono::milliseconds delay, std::function<void()> work) {
  later(delay, std::move(work));
}

// The scene picks the status at the time of the call, but the reply is posted, so it arrives after
// the caller has returned. Without a scene the reply comes at once and is empty.
void http_exchange(std::string url, shell::http::ProbeOptions, std::optional<ExtraTrust>,
                   HttpReply reply) {
  if (!scene) return reply(std::nullopt);
  const auto status = scene->http(url);
  log("probe " + url);
  post([reply = std::move(reply), status] { reply(status); });
}

void open_with_default_handler(const std::string&) {}
std::optional<std::string> bundle_type() { return std::nullopt; }

// The XDG rules, as on Linux, from this process's variables (no file read).
std::expected<std::string, std::string> base_directory(paths::BaseDirectory which,
                                                       std::string_view identifier) {
  return paths::base_directory(which, paths::current_variables(), identifier);
}
std::expected<std::string, std::string> download_folder() {
  return std::unexpected(std::string("the fake backend has no download folder"));
}
void reveal_in_file_manager(const std::string&) {}
// Logged to the scene: "badge <count>" or "badge none", "save-power-answers
// <text>", "site-permissions".
void show_launcher_count(std::optional<std::int64_t> count) {
  if (scene) log("badge " + (count ? std::to_string(*count) : std::string("none")));
}
void save_power_answers(std::string text) {
  if (scene) log("save-power-answers " + text);
}
void show_site_permissions() {
  if (scene) log("site-permissions");
}
// Answers before it returns, unlike the replies that go through the queue.
void is_default_scheme_handler(const std::string&, const std::string&,
                               std::function<void(bool)> done) {
  done(false);
}

// With a scene the claim succeeds whatever the names given; messages flow only once the returned
// listener has been started.
InstanceClaim claim_instance(std::string_view, std::string_view, InstanceLimits) {
  if (scene) return {ClaimKind::listening, {}, std::make_shared<SceneListener>()};
  return {ClaimKind::not_listening, "the fake backend has no endpoint", {}};
}
ClaimKind hand_over_instance(std::string_view, std::string_view) {
  return ClaimKind::not_listening;
}
std::string replace_process(std::string_view, char**) {
  return "the fake backend starts no program";
}
std::string launch_variable(std::string_view) { return {}; }
std::vector<std::string> launch_arguments() {
  if (scene) return {"quorvale-desktop"};
  return {};
}
std::string working_directory() { return scene ? "/" : ""; }

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t>, std::size_t) {
  return std::unexpected("the fake backend decodes no images");
}

// A failure here returns an error and never calls settled; after success, settled runs from the
// queue. Labels are unique, which lookups by label rely on.
Result<void> create_window(const WindowConfig& config, std::function<void(LoadOutcome)> settled) {
  if (!scene) return fail("no windows here");
  if (scene->window(config.label)) return fail("a window labelled \"" + config.label + "\" exists");
  scene->windows.push_back({config.label, config.title, "", config.visible, false, config.visible});
  log("create " + config.label + " " + config.url);
  // The window is already in the scene, so the delegate can look it up from this call. Its URL is
  // still empty until the load finishes.
  if (held_delegate) held_delegate->window_opened(config.label);
  settle_later(config.label, config.url, std::move(settled));
  return {};
}
void show(std::string_view label) {
  if (auto* w = scene ? scene->window(label) : nullptr) {
    w->visible = true;
    log("show " + w->label);
  }
}
void unminimize(std::string_view label) {
  if (auto* w = scene ? scene->window(label) : nullptr) {
    w->minimized = false;
    log("unminimize " + w->label);
  }
}
// Focus is only set on this window; the flag of a window focused earlier is not cleared.
void focus(std::string_view label, std::string_view) {
  if (auto* w = scene ? scene->window(label) : nullptr) {
    w->focused = true;
    log("focus " + w->label);
  }
}
// Removes the window first and then tells the delegate, window_gone before page_gone. An unknown
// label does nothing, so closing twice reports once.
void close(std::string_view label) {
  auto* w = scene ? scene->window(label) : nullptr;
  if (!w) return;
  // The label passed in may be a view into the very window that is erased next, as it is from
  // tear_down, so the name is copied.
  const std::string name = w->label;
  std::erase_if(scene->windows, [&](const fake::FakeWindow& x) { return x.label == name; });
  log("close " + name);
  if (held_delegate) {
    held_delegate->window_gone(name);
    held_delegate->page_gone(name);
  }
}
// The window keeps its old URL until the queued load finishes. For an unknown window, settled is
// called at once instead of through the queue.
void navigate(std::string_view label, const std::string& url,
              std::function<void(LoadOutcome)> settled) {
  if (auto* w = scene ? scene->window(label) : nullptr) {
    log("load " + w->label + " " + url);
    return settle_later(w->label, url, std::move(settled));
  }
  if (settled) settled(LoadOutcome::window_gone);
}
// A snapshot: later changes to the window do not show in it.
std::optional<WindowState> query(std::string_view label) {
  auto* w = scene ? scene->window(label) : nullptr;
  if (!w) return std::nullopt;
  WindowState out;
  out.title = w->title;
  out.visible = w->visible;
  out.minimized = w->minimized;
  out.focused = w->focused;
  out.url = w->url;
  return out;
}
void evaluate(std::string_view label, const std::string& script,
              std::function<void(Result<nlohmann::json>)> done) {
  auto* w = scene ? scene->window(label) : nullptr;
  if (!w) {
    if (done) done(fail("no such window"));
    return;
  }
  // Answers within the call. The scene is handed the script only when there is a callback to take
  // the result.
  if (done) done(scene->page(*w, script));
}
std::optional<WindowFacts> window_facts(std::string_view) { return std::nullopt; }
std::optional<WebViewFacts> webview_facts(std::string_view) { return std::nullopt; }
std::vector<MonitorFacts> monitors() { return {}; }
std::optional<MonitorFacts> primary_monitor() { return std::nullopt; }
std::optional<MonitorFacts> current_monitor(std::string_view) { return std::nullopt; }
std::optional<PhysicalPosition> cursor_position() { return std::nullopt; }
// Returns the new state, so the first call on a window whose inspector is closed gives true.
std::expected<bool, InspectorRefusal> toggle_inspector(std::string_view label) {
  auto* w = scene ? scene->window(label) : nullptr;
  if (!w) return std::unexpected(InspectorRefusal::no_window);
  w->inspector_open = !w->inspector_open;
  return w->inspector_open;
}
std::span<const FixedSetting> fixed_window_settings() { return {}; }
bool supports_window_flag(WindowFlag) { return true; }
// Flags, titles and sizes are not simulated: these setters return false with a scene too, and
// leave its windows unchanged.
bool set_window_flag(std::string_view, WindowFlag, bool) { return false; }
bool set_title(std::string_view, const std::string&) { return false; }
bool set_inner_size(std::string_view, PhysicalSize) { return false; }
bool toggle_maximize(std::string_view) { return false; }
// Stores the level as given, with no limits applied; the result only tells whether the window
// exists.
bool set_zoom(std::string_view label, double level) {
  auto* w = scene ? scene->window(label) : nullptr;
  if (w) w->zoom = level;
  return w != nullptr;
}
std::optional<double> zoom_level(std::string_view label) {
  if (auto* w = scene ? scene->window(label) : nullptr) return w->zoom;
  return std::nullopt;
}
bool show_find_bar(std::string_view label) {
  auto* w = scene ? scene->window(label) : nullptr;
  if (w) w->find_bar_shown = true;
  return w != nullptr;
}
std::optional<FindBarFacts> find_bar_facts(std::string_view label) {
  auto* w = scene ? scene->window(label) : nullptr;
  if (!w) return std::nullopt;
  // Only the shown flag is filled in; the other facts keep their defaults.
  FindBarFacts facts;
  facts.shown = w->find_bar_shown;
  return facts;
}
// No desktop here: nothing to report or place.
std::optional<WindowGeometry> window_geometry(std::string_view) { return std::nullopt; }
bool place_window(std::string_view, PhysicalPosition) { return false; }
bool focus_webview(std::string_view) { return false; }
bool set_background(std::string_view, Rgba) { return false; }
// Opening twice leaves it open, where toggle_inspector would close it again.
void open_inspector(std::string_view label) {
  if (auto* w = scene ? scene->window(label) : nullptr) w->inspector_open = true;
}
void close_inspector(std::string_view label) {
  if (auto* w = scene ? scene->window(label) : nullptr) w->inspector_open = false;
}
Result<bool> is_inspector_open(std::string_view label) {
  if (auto* w = scene ? scene->window(label) : nullptr) return w->inspector_open;
  return fail("no such window");
}
void end_page_process(std::string_view) {}
// The notice is not kept and its callback never runs.
void show_page_notice(std::string_view, const PageNotice&,
                      std::function<void(const std::string&)>) {}
void hide_page_notice(std::string_view) {}
bool supports_standard(StandardKind) { return true; }
Result<void> install_menu(const Menu&) { return {}; }
std::vector<InstalledSubmenu> installed_menu() { return {}; }
std::shared_ptr<void> make_item_action(const std::shared_ptr<PageMenuItem>&) { return nullptr; }
void sync_item_action(const PageMenuItem&) {}
Result<void> install_page_menu(const std::shared_ptr<PageMenu>&) { return {}; }
void page_menus_changed() {}
Result<void> popup_page_menu(std::string_view, const PageMenu&,
                             std::optional<std::pair<double, double>>) {
  return fail("no such window");
}
void set_submenu_role(const PageMenuItem&, SubmenuRole) {}
bool page_popup_open(std::string_view) { return false; }
// Reports the failure through the callback, before returning.
void export_tray(const std::shared_ptr<TrayIcon>&, const std::string&, TrayExported done) {
  done(std::unexpected("no tray here"));
}
void tray_menus_changed() {}

// Counted rather than random: a fuzzer's runs repeat.
std::string random_uuid() {
  static unsigned long long next = 0;
  // 32 hex digits, four hyphens and the terminating zero.
  char text[37];
  // The counter is raised before use, so the first id ends in 000000000001 and the tenth in
  // 00000000000a. It is never reset within a process.
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", ++next);
  return text;
}

}  // namespace shell::detail::backend

namespace fuzz {

// Runs the queue only, leaving timers and the clock alone. It does not return while tasks keep
// posting new ones.
void run_posted_tasks() {
  // Tasks may post more; run until the queue stays empty.
  auto& tasks = shell::detail::backend::queue();
  while (!tasks.empty()) {
    auto batch = std::exchange(tasks, {});
    for (auto& task : batch) task();
  }
}

}  // namespace fuzz

namespace fake {

using shell::detail::backend::scene;

// Registers this scene as the one that every backend function consults; there is a single slot, so
// scenes must not overlap.
Scene::Scene() { scene = this; }
Scene::~Scene() {
  // Pending timers go with the scene, as their times belong to its clock. Tasks still in the queue
  // stay there and find no scene when they run.
  shell::detail::backend::timers.clear();
  scene = nullptr;
}

// Takes a time on the scene's clock, not a delay: 500 ms means 500 even when the clock already
// stands at 200. An action later than the horizon does not run.
void Scene::at(std::chrono::milliseconds when, std::function<void()> action) {
  shell::detail::backend::timers.emplace(when, std::move(action));
}

// The pointer leads into the scene's own list, so look the window up again after one may have been
// created or closed.
FakeWindow* Scene::window(std::string_view label) {
  for (auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

// Calls the listener directly, not through the queue. False before the listener is started and
// again after it is stopped.
bool Scene::hand_over(const std::string& bytes) {
  if (!listener) return false;
  listener(bytes);
  return true;
}

}  // namespace fake
