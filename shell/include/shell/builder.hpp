#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/context.hpp"
#include "shell/error.hpp"

namespace shell {

// What an early phase decides.
enum class EarlyOutcome {
  proceed,      // go on with the start
  handed_over,  // the launch went to a copy already running: end now, with status 0
};

// A facility of the shell. Every phase is optional and runs on the main thread,
// phase by phase in registration order.
struct Facility {
  using Init = std::function<Result<void>(const AppHandle&)>;
  using Early = std::function<Result<EarlyOutcome>(const Context& context,
                                                   const std::vector<std::string>& arguments)>;

  Facility() = default;
  Facility(std::string name, Init init, Early early = {}, std::function<void()> stop = {})
      : name(std::move(name)),
        init(std::move(init)),
        early(std::move(early)),
        stop(std::move(stop)) {}

  std::string name;
  // After the toolkit has started, before the configured windows are created.
  Init init;
  // Before the toolkit initialises: no display is open and no window exists.
  // `arguments` is this process's command line, program path first.
  Early early;
  // Once the event loop has ended, or the start has failed or been handed over.
  std::function<void()> stop;
  // What the facility keeps while the program runs, shared by its phases and
  // found by its type (detail::facility_state) by the code that serves it.
  std::shared_ptr<void> state;
  std::type_index state_type = typeid(void);

  template <class T>
  void keep(std::shared_ptr<T> kept) {
    state = std::move(kept);
    state_type = typeid(T);
  }
};

using SetupStep = std::function<Result<void>(const AppHandle&)>;

class Builder {
 public:
  Builder& facility(Facility facility);

  // Places one value of type T under the shell's management. A second value
  // of the same type is a fatal error of the run call.
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    return manage_erased(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
  }

  Builder& setup(SetupStep step);
  // Adds one of the application's own page operations to the catalogue.
  Builder& command(Command command);

  // The application's commands as (operation, permission): what the context's
  // permission compile must be given (EmbeddedContext::commands).
  std::vector<std::pair<std::string, std::string>> command_permissions() const;

  // The first assembly error, if any (the run call refuses to start then).
  const std::optional<Error>& error() const { return error_; }

 private:
  Builder& manage_erased(std::type_index type, std::shared_ptr<void> value);

  friend Result<void> run(Builder builder, Context context);

  std::vector<Facility> facilities_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  SetupStep setup_;
  std::vector<Command> commands_;
  std::optional<Error> error_;
};

// Builds the application, runs the event loop on the calling (main) thread and
// returns when it ends. It returns success at once, before any display is
// opened, when a facility's early phase hands the launch over. An error from
// the setup step is fatal: the shell prints "Failed to setup app: error
// encountered during setup hook: <error>" and ends the process with status 101.
Result<void> run(Builder builder, Context context);

using ProduceContext = std::function<Result<Context>()>;

// The whole program: produces the context with `produce` (on a thread with a
// large stack, while the main thread waits: the generated context is one long
// piece of straight-line construction), runs, and ends the process with 0, or
// with 101 and one line on standard error for a context that failed (also by
// an exception), a failed start or a failing setup step.
[[noreturn]] void run_and_exit(Builder builder, ProduceContext produce);

}  // namespace shell
