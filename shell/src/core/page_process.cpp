// A window's web process: the program's handlers hear the backend's reports;
// its requests are posted to the main thread, where the backend acts.
#include "core/page_process.hpp"

#include "backend/app.hpp"
#include "backend/page_process.hpp"
#include "core/app_core.hpp"

namespace shell {

namespace backend = detail::backend;

void on_page_process(const AppHandle& app, PageProcessHandler handler) {
  detail::core_of(app).page_process_handlers().add(std::move(handler));
}

void end_page_process(const Window& window) {
  backend::post([label = window.label()] { backend::end_page_process(label); });
}

void show_page_notice(const Window& window, PageNotice notice,
                      std::function<void(const std::string& button)> chosen) {
  backend::post(
      [label = window.label(), notice = std::move(notice), chosen = std::move(chosen)]() mutable {
        backend::show_page_notice(label, notice, std::move(chosen));
      });
}

void hide_page_notice(const Window& window) {
  backend::post([label = window.label()] { backend::hide_page_notice(label); });
}

}  // namespace shell

namespace shell::detail {

void report_page_process(const std::shared_ptr<AppCore>& core, const PageProcessEvent& event) {
  core->page_process_handlers().call(AppHandle(core), event);
}

}  // namespace shell::detail
