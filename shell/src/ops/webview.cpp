// The "webview" rows. Each window holds one web view under the window's own
// label; a row acts on the calling web view unless the call names another
// with a "label" argument.
#include "backend/inspector.hpp"
#include "backend/window.hpp"
#include "backend/window_changes.hpp"
#include "backend/window_queries.hpp"
#include "ops/arguments.hpp"
#include "ops/catalogue.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

using nlohmann::json;

constexpr const char* DEFAULT = "webview:default";
constexpr const char* WRITE = "webview:write";

// Shared front half of the rows about one web view: it settles the label, checks that the app has
// a window under it, then runs body. A body can therefore start from a label that was found, and
// an unknown label is reported before any argument problem. The lambda holds body by value,
// because the row outlives this call.
template <class Body>
Operation on_webview(const char* op, const char* permission, Body body) {
  return {std::string("webview.") + op, permission,
          [body](const AppHandle& app, const Invocation& call) -> CommandResult {
            // Without a "label" argument the fallback is the calling web view, where the window
            // rows fall back to call.window.
            auto label = target_label(call, call.webview);
            if (!label) return std::unexpected(label.error());
            if (!app.window(*label)) return std::unexpected(no_window(*label));
            return body(*label, call);
          }};
}

json webview_json(const WebViewFacts& f) {
  return {{"label", f.label}, {"window", f.window}, {"position", f.position}, {"size", f.size}};
}

// Reads the facts afresh and lets pick choose the part to answer with. pick is a plain function
// pointer, so the lambdas passed here cannot capture anything.
CommandResult facts(const std::string& label, json (*pick)(const WebViewFacts&)) {
  const auto f = backend::webview_facts(label);
  // The backend does its own lookup after the one in on_webview, so an empty result still has to
  // be turned into an error before f is dereferenced.
  if (!f) return std::unexpected(no_window(label));
  return pick(*f);
}

}  // namespace

Operations webview_operations() {
  return {
      {"webview.list", DEFAULT,
       [](const AppHandle& app, const Invocation&) -> CommandResult {
         json out = json::array();
         for (const auto& w : app.windows())
           if (const auto f = backend::webview_facts(w.label())) out.push_back(webview_json(*f));
         return out;
       }},
      on_webview("position", DEFAULT,
                 [](const std::string& label, const Invocation&) {
                   return facts(label, [](const WebViewFacts& f) { return json(f.position); });
                 }),
      on_webview("size", DEFAULT,
                 [](const std::string& label, const Invocation&) {
                   return facts(label, [](const WebViewFacts& f) { return json(f.size); });
                 }),
      on_webview("toggle_inspector", DEFAULT,
                 [](const std::string& label, const Invocation&) -> CommandResult {
                   const auto toggled = backend::toggle_inspector(label);
                   if (toggled) return json();
                   if (toggled.error() == backend::InspectorRefusal::no_window)
                     return std::unexpected(no_window(label));
                   return std::unexpected(
                       CommandError{CommandErrorKind::failed,
                                    "the inspector is not available on this platform"});
                 }),
      {"webview.create", DEFAULT,
       [](const AppHandle& app, const Invocation& call) -> CommandResult {
         auto wanted = new_webview_arguments(call, app.context().permissions);
         if (!wanted) return std::unexpected(wanted.error());
         auto created = app.create_window(
             {wanted->label, wanted->url, wanted->title, wanted->width, wanted->height});
         if (!created)
           return std::unexpected(CommandError{CommandErrorKind::failed, created.error().message});
         return json{{"label", wanted->label}};
       }},
      // A web view fills its window, so closing it closes the window.
      on_webview("close", DEFAULT,
                 [](const std::string& label, const Invocation&) -> CommandResult {
                   backend::close(label);
                   return json();
                 }),

      on_webview("navigate", WRITE,
                 [](const std::string& label, const Invocation& call) -> CommandResult {
                   auto address = string_argument(call, "url");
                   if (!address) return std::unexpected(address.error());
                   const auto url = parse_url(*address);
                   if (!url)
                     return std::unexpected(
                         invalid_argument(call, "url", "expected an absolute URL"));
                   backend::navigate(label, std::string(url->href()));
                   return json();
                 }),
      on_webview("set_size", WRITE,
                 [](const std::string& label, const Invocation& call) -> CommandResult {
                   auto size = size_arguments(call);
                   if (!size) return std::unexpected(size.error());
                   backend::set_inner_size(label, *size);
                   return json();
                 }),
      on_webview("set_position", WRITE,
                 [](const std::string&, const Invocation& call) -> CommandResult {
                   return std::unexpected(CommandError{
                       CommandErrorKind::failed,
                       call.command + " is not available: a web view fills its window"});
                 }),
      on_webview("set_zoom", WRITE,
                 [](const std::string& label, const Invocation& call) -> CommandResult {
                   auto zoom = number_argument(call, "scale");
                   if (!zoom) return std::unexpected(zoom.error());
                   if (*zoom < 0.25 || *zoom > 5)
                     return std::unexpected(
                         invalid_argument(call, "scale", "expected a number from 0.25 to 5"));
                   backend::set_zoom(label, *zoom);
                   return json();
                 }),
      on_webview("set_focus", WRITE,
                 [](const std::string& label, const Invocation&) -> CommandResult {
                   backend::focus_webview(label);
                   return json();
                 }),
      on_webview("set_background_color", WRITE,
                 [](const std::string& label, const Invocation& call) -> CommandResult {
                   auto color = color_argument(call, "color");
                   if (!color) return std::unexpected(color.error());
                   backend::set_background(label, *color);
                   return json();
                 }),
  };
}

}  // namespace shell::detail
