// A backend without a toolkit, for the fuzzers: posted tasks wait in a queue
// the fuzzer runs after each input, and there are no windows, so every
// operation that would touch one finds it gone.
#include "fake_backend.hpp"

#include <utility>

#include "core/backend.hpp"
#include "menu/page_menu_native.hpp"
#include "tray/tray_native.hpp"

namespace shell::detail::backend {
namespace {

std::vector<std::function<void()>>& queue() {
  static std::vector<std::function<void()>> tasks;
  return tasks;
}

}  // namespace

Result<void> run(const std::shared_ptr<AppCore>&, std::vector<Facility>, SetupStep) {
  return fail("the fuzzing backend does not run an event loop");
}
void post(std::function<void()> task) { queue().push_back(std::move(task)); }
void quit() {}

Result<void> create_window(const std::shared_ptr<AppCore>&, const WindowConfig&) {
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
bool set_window_flag(std::string_view, WindowFlag, bool) { return false; }
bool set_title(std::string_view, const std::string&) { return false; }
bool set_inner_size(std::string_view, PhysicalSize) { return false; }
bool toggle_maximize(std::string_view) { return false; }
bool set_zoom(std::string_view, double) { return false; }
bool focus_webview(std::string_view) { return false; }
bool set_background(std::string_view, Rgba) { return false; }
void open_inspector(std::string_view) {}
void close_inspector(std::string_view) {}
Result<bool> is_inspector_open(std::string_view) { return fail("no such window"); }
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
std::vector<std::uint8_t> png_of(const Image&) { return {}; }
std::expected<std::unique_ptr<TrayNative>, std::string> export_tray(
    const std::shared_ptr<TrayIcon>&, const std::string&) {
  return std::unexpected("no tray here");
}
void tray_menus_changed() {}

}  // namespace shell::detail::backend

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
