#pragma once

// Closures as GLib callbacks: a signal handler or a one-off source that owns
// its closure, runs it guarded, and frees it when GLib lets it go.

#include <glib-object.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "platform/glib/guard.hpp"
#include "platform/glib/handoff.hpp"

namespace shell::glib {

template <class Sig, class F>
struct SignalThunk;

template <class R, class... A, class F>
struct SignalThunk<R(A...), F> {
  static R call(A... args, gpointer data) noexcept {
    auto& fn = *static_cast<F*>(data);
    if constexpr (std::is_void_v<R>) {
      guarded("signal handler", [&] { fn(args...); });
    } else {
      // A handler that throws answers as if it were not there: FALSE, null.
      return guarded("signal handler", R{}, [&]() -> R { return fn(args...); });
    }
  }
  static void destroy(gpointer data, GClosure*) noexcept { delete static_cast<F*>(data); }
};

// Connects `handler` to `signal` of `instance`. `Sig` is the handler's C
// signature without the trailing user data, e.g. void(GtkWindow*, GParamSpec*).
// The handler lives as long as the connection: it is destroyed when the
// instance goes or the handler is disconnected.
template <class Sig, class F>
gulong connect(gpointer instance, const char* signal, F&& handler,
               GConnectFlags flags = G_CONNECT_DEFAULT) {
  using Fn = std::decay_t<F>;
  using Thunk = SignalThunk<Sig, Fn>;
  return g_signal_connect_data(instance, signal, G_CALLBACK(&Thunk::call),
                               new Fn(std::forward<F>(handler)), &Thunk::destroy, flags);
}

// Runs `work` once, guarded, when `source` fires on `context` (null: the
// global default context), at the default priority. Takes over the caller's
// reference to `source`. Any thread.
template <class F>
void run_once(GSource* source, GMainContext* context, F&& work) {
  using Fn = std::decay_t<F>;
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  auto* fn = new Fn(std::forward<F>(work));
  handoff_release(fn);
  g_source_set_callback(
      source,
      [](gpointer data) noexcept -> gboolean {
        handoff_acquire(data);
        guarded("posted task", [&] { (*static_cast<Fn*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      fn,
      [](gpointer data) noexcept {
        handoff_acquire(data);
        delete static_cast<Fn*>(data);
      });
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace shell::glib
