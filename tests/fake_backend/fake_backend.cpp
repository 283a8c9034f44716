// A backend without a toolkit, for the fuzzers and the portable code's unit
// tests: posted tasks (the main thread's and the runtime's alike) wait in one
// queue the caller runs (a fuzzer after each input); time does not pass, so delayed work never
// runs; there are no windows, so every operation that would touch one finds it gone; and nothing
// reaches the desktop, the network or another copy of the program.
#include "fake_backend.hpp"

#include <cstdio>
#include <utility>

#include "backend/app.hpp"
#include "backend/desktop.hpp"
#include "backend/find_bar.hpp"
#include "backend/http.hpp"
#include "backend/image.hpp"
#include "backend/instance_endpoint.hpp"
#include "backend/menu.hpp"
#include "backend/page_menu.hpp"
#include "backend/page_zoom.hpp"
#include "backend/runtime_loop.hpp"
#include "backend/tray.hpp"
#include "backend/window.hpp"
#include "backend/window_geometry.hpp"
#include "shell/uuid.hpp"

namespace shell::detail::backend {
namespace {

std::vector<std::function<void()>>& queue() {
  static std::vector<std::function<void()>> tasks;
  return tasks;
}

}  // namespace

Result<void> start_toolkit(const std::shared_ptr<AppCore>&) {
  return fail("the fake backend has no toolkit");
}
void prepare_web() {}
int run_loop(std::function<void()>) { return 1; }
void tear_down() {}
void post(std::function<void()> task) { queue().push_back(std::move(task)); }
void post_after(std::chrono::milliseconds, std::function<void()>) {}
void run_in_worker(std::function<void()> work, std::function<void()> then) {
  work();
  queue().push_back(std::move(then));
}
void quit() {}
void present(std::string_view) {}

void post_runtime(std::function<void()> work) { queue().push_back(std::move(work)); }
void post_runtime_after(std::chrono::milliseconds, std::function<void()>) {}

void http_exchange(std::string, shell::http::ProbeOptions, std::optional<ExtraTrust>,
                   HttpReply reply) {
  reply(std::nullopt);
}

void open_with_default_handler(const std::string&) {}
void reveal_in_file_manager(const std::string&) {}
void is_default_scheme_handler(const std::string&, std::string, std::function<void(bool)> done) {
  done(false);
}

InstanceClaim claim_instance(std::string_view, std::string_view, InstanceLimits) {
  return {ClaimKind::not_listening, "the fake backend has no endpoint", {}};
}
std::vector<std::string> launch_arguments() { return {}; }
std::string working_directory() { return {}; }

std::expected<Image, std::string> decode_image(std::span<const std::uint8_t>, std::size_t) {
  return std::unexpected("the fake backend decodes no images");
}

Result<void> create_window(const std::shared_ptr<AppCore>&, const WindowConfig&,
                           std::function<void(LoadOutcome)>) {
  return fail("no windows here");
}
void show(std::string_view) {}
void unminimize(std::string_view) {}
void focus(std::string_view) {}
void close(std::string_view) {}
void navigate(std::string_view, const std::string&, std::function<void(LoadOutcome)> settled) {
  if (settled) settled(LoadOutcome::window_gone);
}
std::optional<WindowState> query(std::string_view) { return std::nullopt; }
void evaluate(std::string_view, const std::string&,
              std::function<void(Result<nlohmann::json>)> done) {
  if (done) done(fail("no such window"));
}
std::optional<WindowFacts> window_facts(std::string_view) { return std::nullopt; }
std::optional<WebViewFacts> webview_facts(std::string_view) { return std::nullopt; }
std::vector<MonitorFacts> monitors() { return {}; }
std::optional<MonitorFacts> primary_monitor() { return std::nullopt; }
std::optional<MonitorFacts> current_monitor(std::string_view) { return std::nullopt; }
std::optional<PhysicalPosition> cursor_position() { return std::nullopt; }
std::optional<bool> toggle_inspector(std::string_view) { return std::nullopt; }
std::span<const FixedSetting> fixed_window_settings() { return {}; }
bool supports_window_flag(WindowFlag) { return true; }
bool set_window_flag(std::string_view, WindowFlag, bool) { return false; }
bool set_title(std::string_view, const std::string&) { return false; }
bool set_inner_size(std::string_view, PhysicalSize) { return false; }
bool toggle_maximize(std::string_view) { return false; }
bool set_zoom(std::string_view, double) { return false; }
std::optional<double> zoom_level(std::string_view) { return std::nullopt; }
bool show_find_bar(std::string_view) { return false; }
std::optional<FindBarFacts> find_bar_facts(std::string_view) { return std::nullopt; }
std::optional<WindowGeometry> window_geometry(std::string_view) { return std::nullopt; }
bool place_window(std::string_view, PhysicalPosition) { return false; }
bool focus_webview(std::string_view) { return false; }
bool set_background(std::string_view, Rgba) { return false; }
void open_inspector(std::string_view) {}
void close_inspector(std::string_view) {}
Result<bool> is_inspector_open(std::string_view) { return fail("no such window"); }
bool supports_standard(StandardKind) { return true; }
Result<void> install_menu(const std::shared_ptr<AppCore>&, const Menu&) { return {}; }
std::vector<InstalledSubmenu> installed_menu() { return {}; }
std::shared_ptr<void> make_item_action(const std::shared_ptr<PageMenuItem>&) { return nullptr; }
void sync_item_action(const PageMenuItem&) {}
Result<void> install_page_menu(const std::shared_ptr<PageMenu>&) { return {}; }
void page_menus_changed() {}
Result<void> popup_page_menu(std::string_view, const PageMenu&,
                             std::optional<std::pair<double, double>>) {
  return fail("no such window");
}
bool page_popup_open(std::string_view) { return false; }
void export_tray(const std::shared_ptr<TrayIcon>&, const std::string&, TrayExported done) {
  done(std::unexpected("no tray here"));
}
void tray_menus_changed() {}

}  // namespace shell::detail::backend

namespace shell {

// Counted rather than random: a fuzzer's runs repeat.
std::string random_uuid() {
  static unsigned long long next = 0;
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", ++next);
  return text;
}

}  // namespace shell

namespace fuzz {

void run_posted_tasks() {
  // Tasks may post more; run until the queue stays empty.
  auto& tasks = shell::detail::backend::queue();
  while (!tasks.empty()) {
    auto batch = std::exchange(tasks, {});
    for (auto& task : batch) task();
  }
}

}  // namespace fuzz
