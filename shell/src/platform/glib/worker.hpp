#pragma once

// Blocking work (the file system) off the main thread: `work` runs on GIO's
// worker pool, and `done` gets its result back on the main context, where it
// is also released. The task holds a reference to `source` until `done` has
// run, so the object it works for outlives it.

#include <gio/gio.h>

#include <optional>
#include <type_traits>
#include <utility>

#include "platform/glib/guard.hpp"
#include "platform/glib/handoff.hpp"

namespace shell::glib {

template <class Work, class Done>
void run_in_worker(gpointer source, Work&& work, Done&& done) {
  using Result = std::invoke_result_t<Work&>;
  struct Job {
    std::decay_t<Work> work;
    std::decay_t<Done> done;
    std::optional<Result> result;
  };
  auto* job = new Job{std::forward<Work>(work), std::forward<Done>(done), std::nullopt};
  GTask* task = g_task_new(
      source, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) noexcept {
        auto* finished = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        handoff_acquire(finished);
        // Moved out: the task may be finalised on the worker, and what `done`
        // holds belongs to the main thread.
        auto done = std::move(finished->done);
        guarded("worker result", [&] {
          if (finished->result) done(std::move(*finished->result));
        });
      },
      nullptr);
  g_task_set_task_data(task, job, [](gpointer data) noexcept { delete static_cast<Job*>(data); });
  handoff_release(job);
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) noexcept {
    auto* running = static_cast<Job*>(data);
    handoff_acquire(running);
    guarded("worker", [&] { running->result.emplace(running->work()); });
    handoff_release(running);
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
}

}  // namespace shell::glib
