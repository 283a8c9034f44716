// What the backend tells the core, carried out by the services that own each
// part: the window list, the event bus, the page resources, the program's
// handlers and the call transport.
#include "assembly/backend_delegate.hpp"

#include <algorithm>

#include "backend/site_permissions.hpp"
#include "core/app_core.hpp"
#include "core/page_process.hpp"
#include "ipc/transport.hpp"
#include "shell/app.hpp"

namespace shell::detail {
namespace {

// Keeps no state of its own: an override calls into the core before it returns, so the services
// see the reports in the order the backend makes them.
class CoreDelegate final : public backend::Delegate {
 public:
  explicit CoreDelegate(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  void window_opened(std::string_view label) override { core_->windows().add(std::string(label)); }
  void window_gone(std::string_view label) override {
    // The event bus drops the window only when the window list reports a removal, so a label the
    // list turns down leaves the bus alone.
    if (core_->windows().remove(label)) core_->events().drop_window(label);
  }
  void page_gone(std::string_view label) override { core_->resources().drop_owner(label); }
  void load_failed(const FailedLoad& load) override {
    core_->failed_load_handlers().call(AppHandle(core_), load);
  }
  void menu_chosen(const MenuEvent& event) override {
    core_->menu_handlers().call(AppHandle(core_), event);
  }
  void page_item_chosen(PageMenuItem& item) override {
    core_->events().deliver(PAGE_MENU_EVENT, choose_page_item(item), std::string_view(item.window));
  }
  void tray_acted(const TrayIcon& icon, TrayAction action) override {
    core_->events().deliver(TRAY_EVENT, tray_event_payload(icon, action),
                            std::string_view(icon.window));
  }
  // Two links a and b reach the observers as {"", a, b}. An observer that skips the first entry,
  // as it would a program path, then sees both; without the empty entry it would lose a.
  void links_opened(std::vector<std::string> urls) override {
    // As a launch's arguments: no program path first.
    urls.insert(urls.begin(), std::string());
    core_->launch_observers().call(AppHandle(core_), urls);
  }
  void window_geometry_changed(std::string_view label, GeometryChange change) override {
    core_->window_keeper().geometry_changed(label, change);
  }
  void page_committed(std::string_view label, std::string_view url) override {
    core_->zoom_keeper().page_committed(label, url);
  }
  // The result tells the backend whether the key was taken: false when no page-first item answers
  // to this accelerator, true once the menu handlers have been called with the item, the same way
  // as for a choice from the menu.
  bool unclaimed_key(std::string_view label, const Accelerator& key) override {
    auto item = core_->page_first_keys().item_for(key);
    if (!item) return false;
    // The handlers may replace the menu: the event is made first.
    menu_chosen(MenuEvent{std::move(*item), std::string(label)});
    return true;
  }
  void page_process_changed(const PageProcessEvent& event) override {
    report_page_process(core_, event);
  }
  PowerAnswer page_power(std::string_view origin, PagePower kind) override {
    return core_->powers().decide(origin, kind);
  }
  void power_answered(std::string_view origin, PagePower kind, bool allowed) override {
    core_->powers().answered(origin, kind, allowed);
  }
  void power_answers_read(std::string_view text) override { core_->powers().take_file(text); }
  std::vector<RememberedPower> remembered_powers() override { return core_->powers().list(); }
  void power_forgotten(std::string_view origin, PagePower kind) override {
    core_->powers().forget(origin, kind);
  }
  void all_powers_forgotten() override { core_->powers().forget_all(); }
  void call_arrived(CallRequest request, std::function<void(CallReply)> done) override {
    answer_call(core_, std::move(request), std::move(done));
  }

 private:
  // Shared ownership: the core lives at least as long as this delegate, so no report can meet a
  // destroyed core. A core that came to own its delegate would form a cycle, and neither would be
  // freed.
  std::shared_ptr<AppCore> core_;
};

}  // namespace

std::shared_ptr<backend::Delegate> backend_delegate(const std::shared_ptr<AppCore>& core) {
  return std::make_shared<CoreDelegate>(core);
}

}  // namespace shell::detail
