// The "window" rows. Every row acts on the calling window unless the call
// names another with a "label" argument.
#include "backend/window.hpp"

#include "backend/inspector.hpp"
#include "backend/window_changes.hpp"
#include "backend/window_queries.hpp"
#include "ops/arguments.hpp"
#include "ops/catalogue.hpp"

namespace shell::detail {
namespace {

using nlohmann::json;
using Fact = json (*)(const WindowFacts&);

constexpr const char* READ = "window:read";
constexpr const char* WRITE = "window:write";

// Builds a row that fetches all the facts of one window and answers with the one that fact picks.
// Fact is a plain function pointer, so the lambdas in the table must not capture.
Operation read_fact(const char* op, Fact fact) {
  return {std::string("window.") + op, READ,
          [fact](const AppHandle&, const Invocation& call) -> CommandResult {
            // Only the "label" argument can redirect the call; otherwise the calling window is
            // read.
            auto label = target_label(call, call.window);
            if (!label) return std::unexpected(label.error());
            // This lookup doubles as the check that the window exists, so there is no app.window
            // test as in on_window. Each call fetches anew: inner_size and scale_factor asked one
            // after the other come from two separate readings, and the window may have changed in
            // between.
            const auto facts = backend::window_facts(*label);
            if (!facts) return std::unexpected(no_window(*label));
            return fact(*facts);
          }};
}

// A row about one window that needs only its label.
template <class Body>
Operation on_window(const char* op, const char* permission, Body body) {
  return {std::string("window.") + op, permission,
          [body](const AppHandle& app, const Invocation& call) -> CommandResult {
            // An error in the label itself returns before any window is looked up.
            auto label = target_label(call, call.window);
            if (!label) return std::unexpected(label.error());
            // The body runs only for a window the app knows, so an unknown label is reported ahead
            // of missing arguments or unsupported features. Bodies still test the backend's own
            // result where it returns one they use.
            if (!app.window(*label)) return std::unexpected(no_window(*label));
            return body(*label, call);
          }};
}

// Takes the command name from the call, so one helper serves each row that the platform cannot
// carry out, and the message says which was refused.
std::unexpected<CommandError> not_available(const Invocation& call) {
  return std::unexpected(
      CommandError{CommandErrorKind::failed, call.command + " is not available on this platform"});
}

// Makes a row that switches one window flag. With fixed set, the row name already says the new
// state and no argument is read: "hide" sends visible, false. With std::nullopt the state comes
// from the call: "set_resizable" with "value" true sends resizable, true.
Operation flag_change(const char* op, WindowFlag flag, std::optional<bool> fixed) {
  return on_window(
      op, WRITE, [flag, fixed](const std::string& label, const Invocation& call) -> CommandResult {
        // Support is asked on each call and before "value" is read, so an unsupported flag is
        // refused as unavailable even when the argument is missing or wrong.
        if (!backend::supports_window_flag(flag)) return not_available(call);
        // The false is only a placeholder when fixed is empty; the branch below then either
        // overwrites it or returns.
        bool on = fixed.value_or(false);
        if (!fixed) {
          auto value = bool_argument(call, "value");
          if (!value) return std::unexpected(value.error());
          on = *value;
        }
        // A false result is taken to mean that the window is not there, which can differ from the
        // check made in on_window because this is a second lookup.
        if (!backend::set_window_flag(label, flag, on)) return std::unexpected(no_window(label));
        return json();
      });
}

// The seam has no call to place a window yet (the GTK backend could not carry
// it out): the row exists so the table refuses it by name, and a grant learns
// that the platform cannot.
Operation set_position() {
  // Going through on_window keeps the order of errors the same as in the other rows: an unknown
  // window is reported first, and only a known one is told that placing it is not available.
  return on_window("set_position", WRITE,
                   [](const std::string&, const Invocation& call) -> CommandResult {
                     return not_available(call);
                   });
}

// An unknown position becomes JSON null, so a page can tell it from a real position at 0, 0.
json optional_position(const std::optional<PhysicalPosition>& p) { return p ? json(*p) : json(); }

}  // namespace

Operations window_operations() {
  return {
      {"window.list", READ,
       [](const AppHandle& app, const Invocation&) -> CommandResult {
         // An explicit array, so that having no windows gives [] and not null.
         json labels = json::array();
         // Only the labels are listed; a caller passes one as "label" to the other rows to learn
         // more.
         for (const auto& w : app.windows()) labels.push_back(w.label());
         return labels;
       }},
      read_fact("title", [](const WindowFacts& f) { return json(f.title); }),
      read_fact("theme", [](const WindowFacts& f) { return json(f.theme); }),
      read_fact("scale_factor", [](const WindowFacts& f) { return json(f.scale_factor); }),
      read_fact("inner_position",
                [](const WindowFacts& f) { return optional_position(f.inner_position); }),
      read_fact("outer_position",
                [](const WindowFacts& f) { return optional_position(f.outer_position); }),
      read_fact("inner_size", [](const WindowFacts& f) { return json(f.inner_size); }),
      read_fact("outer_size", [](const WindowFacts& f) { return json(f.outer_size); }),
      read_fact("is_visible", [](const WindowFacts& f) { return json(f.visible); }),
      read_fact("is_focused", [](const WindowFacts& f) { return json(f.focused); }),
      read_fact("is_maximized", [](const WindowFacts& f) { return json(f.maximized); }),
      read_fact("is_minimized", [](const WindowFacts& f) { return json(f.minimized); }),
      read_fact("is_fullscreen", [](const WindowFacts& f) { return json(f.fullscreen); }),
      read_fact("is_decorated", [](const WindowFacts& f) { return json(f.decorated); }),
      read_fact("is_resizable", [](const WindowFacts& f) { return json(f.resizable); }),
      read_fact("is_maximizable", [](const WindowFacts& f) { return json(f.maximizable); }),
      read_fact("is_minimizable", [](const WindowFacts& f) { return json(f.minimizable); }),
      read_fact("is_closable", [](const WindowFacts& f) { return json(f.closable); }),
      read_fact("is_enabled", [](const WindowFacts& f) { return json(f.enabled); }),
      read_fact("is_always_on_top", [](const WindowFacts& f) { return json(f.always_on_top); }),
      on_window("current_monitor", READ,
                [](const std::string& label, const Invocation&) -> CommandResult {
                  // The answer depends on the window, so this row uses on_window, while the
                  // monitor rows below concern the whole screen layout and take no label.
                  return to_json(backend::current_monitor(label));
                }),
      {"window.primary_monitor", READ,
       [](const AppHandle&, const Invocation&) -> CommandResult {
         // No window is involved, so there is no label to settle and no no_window error.
         return to_json(backend::primary_monitor());
       }},
      {"window.available_monitors", READ,
       [](const AppHandle&, const Invocation&) -> CommandResult {
         return json(backend::monitors());
       }},
      {"window.monitor_from_point", READ,
       [](const AppHandle&, const Invocation& call) -> CommandResult {
         // x is checked before y, so a call with both wrong hears about x only.
         auto x = number_argument(call, "x");
         if (!x) return std::unexpected(x.error());
         auto y = number_argument(call, "y");
         if (!y) return std::unexpected(y.error());
         // The monitor list is read at the time of the call, so the point is matched against the
         // present layout and not a remembered one.
         return to_json(monitor_at(backend::monitors(), *x, *y));
       }},
      {"window.cursor_position", READ,
       [](const AppHandle&, const Invocation&) -> CommandResult {
         // Shares the null rule of the window positions: no known cursor position gives null.
         return optional_position(backend::cursor_position());
       }},
      on_window("title_bar_toggle_maximize", READ,
                [](const std::string& label, const Invocation&) -> CommandResult {
                  // The new state is not in the answer; a page that needs it asks "is_maximized".
                  if (!backend::toggle_maximize(label)) return std::unexpected(no_window(label));
                  return json();
                }),

      on_window("set_title", WRITE,
                [](const std::string& label, const Invocation& call) -> CommandResult {
                  auto title = string_argument(call, "title");
                  // A bad title returns before the backend is called, so the window keeps the one
                  // it has.
                  if (!title) return std::unexpected(title.error());
                  if (!backend::set_title(label, *title)) return std::unexpected(no_window(label));
                  return json();
                }),
      on_window("set_size", WRITE,
                [](const std::string& label, const Invocation& call) -> CommandResult {
                  auto size = size_arguments(call);
                  if (!size) return std::unexpected(size.error());
                  // The size set is the inner one, the same that "inner_size" reads, not the outer
                  // size with the frame.
                  if (!backend::set_inner_size(label, *size))
                    return std::unexpected(no_window(label));
                  return json();
                }),
      set_position(),
      flag_change("show", WindowFlag::visible, true),
      flag_change("hide", WindowFlag::visible, false),
      on_window("set_focus", WRITE,
                [](const std::string& label, const Invocation&) -> CommandResult {
                  backend::focus(label);
                  return json();
                }),
      on_window("close", WRITE,
                [](const std::string& label, const Invocation&) -> CommandResult {
                  backend::close(label);
                  return json();
                }),
      flag_change("minimize", WindowFlag::minimized, true),
      flag_change("unminimize", WindowFlag::minimized, false),
      flag_change("maximize", WindowFlag::maximized, true),
      flag_change("unmaximize", WindowFlag::maximized, false),
      flag_change("set_fullscreen", WindowFlag::fullscreen, std::nullopt),
      flag_change("set_decorations", WindowFlag::decorated, std::nullopt),
      flag_change("set_resizable", WindowFlag::resizable, std::nullopt),
      flag_change("set_closable", WindowFlag::closable, std::nullopt),
      flag_change("set_enabled", WindowFlag::enabled, std::nullopt),
      flag_change("set_always_on_top", WindowFlag::always_on_top, std::nullopt),
      flag_change("set_maximizable", WindowFlag::maximizable, std::nullopt),
      flag_change("set_minimizable", WindowFlag::minimizable, std::nullopt),
  };
}

}  // namespace shell::detail
