// The program from start to end: context production, the run, the exit status.
#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "assembly/exit_status.hpp"
#include "shell/builder.hpp"

namespace shell {
namespace {

// Set explicitly so that production does not depend on the platform's default thread stack size.
constexpr std::size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;

// Shared by two threads without a lock: the starting thread fills it before pthread_create and
// reads the result only after pthread_join.
struct Production {
  ProduceContext produce;
  std::optional<Result<Context>> result;
};

// No exception may leave a thread's function: any failure, of whatever kind,
// becomes the production's error.
void* produce_on_thread(void* data) noexcept {
  // Linux allows a thread name 15 characters, and this one uses them all.
  pthread_setname_np(pthread_self(), "gen-app-context");
  auto& production = *static_cast<Production*>(data);
  try {
    production.result = production.produce();
  } catch (const std::exception& e) {
    production.result = fail(e.what());
  } catch (...) {
    production.result = fail("an unknown exception");
  }
  return nullptr;
}

Context produce_or_end(ProduceContext produce) {
  using detail::Ending;
  Production production{std::move(produce), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_STACK_BYTES);
  pthread_t thread;
  // The new thread works on a local of this function, so the function must not return before the
  // join below.
  const int error = pthread_create(&thread, &attr, produce_on_thread, &production);
  pthread_attr_destroy(&attr);
  if (error != 0)
    detail::end_process(
        Ending::context_failed,
        std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  // The outer optional tells whether the thread stored anything, the inner Result whether
  // production succeeded.
  if (!production.result) detail::end_process(Ending::context_failed, "no result");
  if (!*production.result)
    detail::end_process(Ending::context_failed, production.result->error().message);
  return std::move(**production.result);
}

}  // namespace

void run_and_exit(Builder builder, ProduceContext produce) {
  using detail::Ending;
  auto context = produce_or_end(std::move(produce));
  // Copied now because the context is moved into run, and the error message still needs the name
  // afterwards.
  const std::string name = context.identity.product_name;
  if (auto ran = run(std::move(builder), std::move(context)); !ran)
    detail::end_process(Ending::start_failed, name + ": " + ran.error().message);
  detail::end_process(Ending::ran, {});
}

}  // namespace shell
