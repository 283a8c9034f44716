/*
 * Gathers an application's parts and then runs it. The chained calls only store what they get; run
 * takes the builder over, moves its commands into a catalogue and its state into the shared core,
 * and stays in run_application until the application ends. A mistake made while chaining is kept
 * and becomes run's result.
 */
#include "shell/builder.hpp"

#include <cstdio>
#include <cstdlib>

#include "assembly/start_up.hpp"
#include "core/app_core.hpp"
#include "ops/catalogue.hpp"
#include "runtime/http_probe.hpp"

namespace shell {

Builder& Builder::facility(Facility facility) {
  if (facility.state) manage_erased(facility.state_type, facility.state);
  facilities_.push_back(std::move(facility));
  return *this;
}

Builder& Builder::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  // The first value of a type stays, and so does the first error: a chained call has no way to
  // return one, so run reports it.
  if (!state_.emplace(type, std::move(value)).second && !error_)
    error_ = Error{std::string("state of type ") + type.name() + " is already managed"};
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::command(Command command) {
  commands_.push_back(std::move(command));
  return *this;
}

std::vector<std::pair<std::string, std::string>> Builder::command_permissions() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& command : commands_) out.emplace_back(command.name, command.permission);
  return out;
}

Result<void> run(Builder builder, Context context) {
  if (builder.error_) return std::unexpected(*builder.error_);
  // The probe trusts what the web views trust.
  detail::http::set_web_trust(context.extra_trust);
  auto catalogue = detail::build_catalogue(std::move(builder.commands_));
  if (!catalogue) return std::unexpected(catalogue.error());
  auto core = std::make_shared<detail::AppCore>(std::move(context), std::move(*catalogue),
                                                std::move(builder.state_));
  auto ended =
      detail::run_application(core, std::move(builder.facilities_), std::move(builder.setup_));
  // Reached after a failed start that returns an error too, as the result is held until the
  // handlers are released.
  core->release_handlers();
  return ended;
}

namespace detail {

// For state the caller cannot do without: an unmanaged type aborts the process, while
// facility_state hands back the null.
void* managed_state(const AppCore& core, std::type_index type) {
  void* const state = core.state(type);
  if (!state) {
    std::fprintf(stderr, "state of type %s is not managed\n", type.name());
    std::abort();
  }
  return state;
}

void* facility_state(const AppCore& core, std::type_index type) { return core.state(type); }

}  // namespace detail
}  // namespace shell
