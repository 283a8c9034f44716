/*
 * Runs the application on the calling thread with a test body on a worker thread beside it, and
 * turns the shell's asynchronous answers into blocking calls with a time limit. run_app assembles
 * the program, starts the worker from a facility and joins it once the event loop has ended.
 * Inside the body, eval and state fill a promise from a callback and wait on its future; page
 * waits, window reports and invoke are built on these two. The calls block, so they belong on the
 * worker: on the main thread they would hold up the loop that must answer them.
 */
#include "app_driver.hpp"

#include <future>
#include <memory>
#include <thread>

#include "app_context.hpp"
#include "run.hpp"
#include "setup.hpp"
#include "waits.hpp"

shell::Result<nlohmann::json> Driver::eval(const std::string& label, const std::string& body,
                                           std::chrono::milliseconds timeout) {
  const auto window = app.window(label);
  if (!window) return shell::fail("no window " + label);
  // Shared with the callback, because the answer may come after the wait below has timed out and
  // this frame is gone.
  auto promise = std::make_shared<std::promise<shell::Result<nlohmann::json>>>();
  auto future = promise->get_future();
  window->evaluate(body).deliver(
      [promise](shell::Result<nlohmann::json> r) { promise->set_value(std::move(r)); });
  // A timeout ends only the wait. The script is not cancelled and may still act on the page later.
  if (future.wait_for(timeout) != std::future_status::ready) return shell::fail("script timed out");
  return future.get();
}

std::optional<shell::WindowState> Driver::state(const std::string& label,
                                                std::chrono::milliseconds timeout) {
  const auto window = app.window(label);
  if (!window) return std::nullopt;
  auto promise = std::make_shared<std::promise<std::optional<shell::WindowState>>>();
  auto future = promise->get_future();
  window->query().deliver(
      [promise](std::optional<shell::WindowState> s) { promise->set_value(std::move(s)); });
  // Nothing can mean three things to the caller: no such window, no answer in time, or a query
  // that itself gave nothing.
  if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return future.get();
}

testing::AssertionResult Driver::wait_until(const std::function<bool()>& done,
                                            std::chrono::milliseconds timeout,
                                            const std::function<std::string()>& seen) {
  return wait_for(done, timeout, [&] {
    // Asking an unresponsive window takes up to two seconds (one for its state, one for its page),
    // so a failure report can outlast `timeout`.
    auto windows = describe_windows();
    // There is always a character to drop: describe_windows gives at least "no windows" and a
    // newline.
    windows.pop_back();  // wait_for ends the line
    return (seen ? seen() + "\n" : std::string()) + windows;
  });
}

std::string Driver::describe_windows() {
  std::string out;
  for (const auto& window : app.windows()) {
    const auto label = window.label();
    out += "window " + label + ": ";
    if (const auto s = state(label, 1s))
      out += "\"" + s->title + "\" at " + s->url + " (" + (s->visible ? "shown" : "hidden") +
             (s->minimized ? ", minimised" : "") + (s->focused ? ", focused" : "") + ", " +
             std::to_string(s->width) + "x" + std::to_string(s->height) + ")";
    else
      out += "no state";
    const auto page = eval(label, "return [location.href, document.readyState]", 1s);
    out += page ? ", its page " + page->dump()
                : ", its page unreadable (" + page.error().message + ")";
    out += "\n";
  }
  return out.empty() ? "no windows\n" : out;
}

testing::AssertionResult Driver::wait_for_page(const std::string& label, const std::string& prefix,
                                               std::chrono::milliseconds timeout) {
  // Asks the document itself: the view's address changes before a load commits.
  return wait_until(
      [&] {
        // A failed eval, as may happen while a page is being replaced, counts as "not yet" and is
        // tried again.
        const auto page = eval(label, "return [location.href, document.readyState]", 2s);
        // Both parts are needed, since a blank first document can be "complete" too. The address
        // is matched by prefix only: one ending in /a also accepts /ab.
        return page && page->is_array() && (*page)[0].get<std::string>().starts_with(prefix) &&
               (*page)[1] == "complete";
      },
      timeout, [&] { return "wanted a complete page at " + prefix + " in window " + label; });
}

testing::AssertionResult Driver::open_window(const std::string& label, const std::string& url) {
  auto done = std::make_shared<std::promise<bool>>();
  auto created = done->get_future();
  // Everything is captured by value, since the task may run after the five-second wait has been
  // given up.
  app.run_on_main([app = app, label, url, done] {
    done->set_value(app.create_window({label, url, "Quorvale", 640, 480}).has_value());
  });
  if (created.wait_for(5s) != std::future_status::ready)
    return testing::AssertionFailure()
           << "window " << label << ": the main thread did not create it";
  if (!created.get()) return testing::AssertionFailure() << "window " << label << " not created";
  // The page wait has its own 15 s, so with the 5 s for creation a call can take about 20 s.
  return wait_for_page(label, url);
}

nlohmann::json Driver::invoke(const std::string& label, const std::string& op,
                              const nlohmann::json& args) {
  // Both values go in as JSON, which escapes quotes and reads as script literals: op "save" with
  // {"n":1} becomes invoke("save", {"n":1}). A thrown value without a kind is reported as its
  // text.
  const auto r = eval(label, "try { return {value: await window.__QV_SHELL__.invoke(" +
                                 nlohmann::json(op).dump() + ", " + args.dump() +
                                 ")}; } catch (e) { return {error: e.kind || String(e)}; }");
  // A third shape of answer, for a script that gave no result at all, so a comparison in a test
  // fails with the reason in view.
  return r ? *r : nlohmann::json{{"eval_failed", r.error().message}};
}

bool on_main(const shell::AppHandle& app, std::function<void()> task) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  app.run_on_main([done, task = std::move(task)] {
    task();
    done->set_value();
  });
  // False does not withdraw the task, which may still run later; whatever it refers to must
  // outlive that.
  return future.wait_for(10s) == std::future_status::ready;
}

void without_startup_navigation(shell::Builder& builder) {
  builder.setup([](const shell::AppHandle& app) -> shell::Result<void> {
    // Only an error is passed on. The prepared value is dropped, so nothing here sends it to a
    // start address.
    if (auto main = qv::prepare(app); !main) return std::unexpected(main.error());
    return {};
  });
}

shell::Result<void> run_app(const std::function<void(Driver&)>& body,
                            const std::function<void(shell::Builder&)>& adjust_builder,
                            const std::function<void(shell::Context&)>& adjust_context,
                            const std::optional<std::vector<std::string>>& launch_arguments) {
  auto builder = qv::assemble(shell::deep_link({launch_arguments}));
  if (adjust_builder) adjust_builder(builder);
  // Declared out here so that it outlives the facility's callback and can be joined after the run.
  std::thread worker;
  builder.facility({"test-driver", [&](const shell::AppHandle& app) -> shell::Result<void> {
                      // The thread is started and the callback returns at once, because the body's
                      // calls need the event loop. `body` may be held by reference, as the join
                      // below comes before this function returns.
                      worker = std::thread([&body, app] {
                        Driver driver(app);
                        body(driver);
                        app.quit();
                      });
                      return {};
                    }});
  auto context = qv::produce_app_context();
  // No thread exists yet at this point, so leaving early has nothing to join.
  if (!context) return std::unexpected(context.error());
  // The tests in this process share one data folder: a window one of them
  // left resized must not come back in the next. Tests of that memory run
  // the program itself on folders of their own.
  for (auto& window : context->windows) window.remember_state = false;
  if (adjust_context) adjust_context(*context);
  auto ran = shell::run(std::move(builder), std::move(*context));
  // Not joinable if the run ended before the facility was started. Otherwise the join is required:
  // destroying a joinable std::thread terminates the process.
  if (worker.joinable()) worker.join();
  return ran;
}
