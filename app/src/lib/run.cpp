/*
 * Gathers facilities, per-type state and callbacks into one builder value, which run hands to the
 * shell together with produce_app_context, passed as a function and not called here.
 */
#include "run.hpp"

#include "app_context.hpp"
#include "attempts.hpp"
#include "current_url.hpp"
#include "page_command.hpp"
#include "page_recovery.hpp"
#include "second_launch.hpp"
#include "setup.hpp"
#include "shell/builder.hpp"
#include "shell/deep_link.hpp"
#include "shell/opener.hpp"
#include "shell/single_instance.hpp"

namespace qv {

shell::Builder assemble(shell::Facility deep_link) {
  shell::Builder builder;
  // Facilities in this order: deep link, opener, single instance.
  builder.facility(std::move(deep_link));
  builder.facility(shell::opener_facility({.intercept_links = true}));
  builder.facility(shell::single_instance(on_second_launch));
  builder.manage<CurrentUrl>();
  builder.manage<Attempts>();
  // PageRecovery holds a mutex, so it can be neither copied nor moved; it is named by type only.
  builder.manage<PageRecovery>();
  builder.setup(setup);
  builder.command(page_command());
  return builder;
}

// With no argument, assemble takes the header's default, shell::deep_link().
void run() { shell::run_and_exit(assemble(), produce_app_context); }

}  // namespace qv
