#include "run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app_context.hpp"
#include "current_url.hpp"
#include "page_command.hpp"
#include "second_launch.hpp"
#include "setup.hpp"
#include "shell/builder.hpp"
#include "shell/deep_link.hpp"
#include "shell/opener.hpp"
#include "shell/single_instance.hpp"

namespace qv {
namespace {

constexpr size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

void* produce_on_thread(void* out) {
  pthread_setname_np(pthread_self(), "gen-app-context");
  *static_cast<std::optional<shell::Result<shell::Context>>*>(out) = produce_app_context();
  return nullptr;
}

// Building the context is one large piece of straight-line construction, so
// it gets a thread with a generous stack while the main thread waits.
shell::Context produce_context_on_thread() {
  std::optional<shell::Result<shell::Context>> result;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_STACK_BYTES);
  pthread_t thread;
  const int error = pthread_create(&thread, &attr, produce_on_thread, &result);
  pthread_attr_destroy(&attr);
  if (error != 0)
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  if (!result || !*result)
    fatal("the generated application context failed during creation: " +
          (result ? result->error().message : std::string("no result")));
  return std::move(**result);
}

}  // namespace

shell::Builder assemble(shell::Facility deep_link) {
  shell::Builder builder;
  // Facilities in this order: deep link, opener, single instance.
  builder.facility(std::move(deep_link));
  builder.facility(shell::opener_facility({.intercept_links = true}));
  builder.facility(shell::single_instance(on_second_launch));
  builder.manage<CurrentUrl>();
  builder.setup(setup);
  builder.command(page_command());
  return builder;
}

void run() {
  auto builder = assemble();
  auto context = produce_context_on_thread();
  if (auto ran = shell::run(std::move(builder), std::move(context)); !ran)
    fatal("error while running Quorvale Desktop: " + ran.error().message);
}

}  // namespace qv
