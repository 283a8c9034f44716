// The "path" rows: path arithmetic and the user's standard folders. Nothing
// here creates a file; a page learns folder names, nothing more.
#include <chrono>
#include <filesystem>
#include <memory>

#include "backend/app.hpp"
#include "backend/folders.hpp"
#include "ops/arguments.hpp"
#include "ops/catalogue.hpp"
#include "paths/paths.hpp"

namespace shell::detail {
namespace {

namespace paths = detail::paths;
using nlohmann::json;

// Answers path questions from pages by checking the arguments here and leaving the arithmetic to
// the paths functions. Most rows answer at once on the main thread, and on_path builds those that
// take a single path. The folder lookup is different: resolve_directory checks its arguments
// first, then reads on a worker and answers through the Reply.
constexpr const char* PERMISSION = "path:default";

// Passes on string_argument's error for a missing or wrong value, and adds the path check only
// when there is a string to test.
std::expected<std::string, CommandError> path_argument(const Invocation& call,
                                                       std::string_view key) {
  auto path = string_argument(call, key);
  if (path && !paths::valid_path(*path))
    return invalid(call, key, "a path must be UTF-8 without NUL");
  return path;
}

// One bad element refuses the whole call. An empty array is accepted and gives an empty list.
std::expected<std::vector<std::string>, CommandError> paths_argument(const Invocation& call) {
  const auto it = call.args.find("paths");
  if (it == call.args.end() || !it->is_array())
    return invalid(call, "paths", "expected an array of strings");
  std::vector<std::string> out;
  for (const auto& part : *it) {
    if (!part.is_string()) return invalid(call, "paths", "expected an array of strings");
    out.push_back(part.get<std::string>());
    if (!paths::valid_path(out.back()))
      return invalid(call, "paths", "a path must be UTF-8 without NUL");
  }
  return out;
}

// A row over one "path" argument.
template <class F>
Operation on_path(const char* op, F f) {
  return {std::string("path.") + op, PERMISSION,
          [f](const AppHandle&, const Invocation& call) -> CommandResult {
            auto path = path_argument(call, "path");
            if (!path) return std::unexpected(path.error());
            // The result is wrapped as JSON so that one template serves functions that return text
            // and is_absolute, which returns a bool.
            return json(f(*path));
          }};
}

// Uses the form that reports through an error code and does not throw. When the directory cannot
// be read, for instance because it was deleted, "/" stands in, so relative paths still resolve to
// absolute ones.
std::string current_directory() {
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  return error ? "/" : cwd.string();
}

// The user's folder settings are a file: read on a worker.
void resolve_directory(const AppHandle& app, const Invocation& call, Reply reply) {
  auto name = string_argument(call, "directory");
  if (!name) return reply(std::unexpected(name.error()));
  const auto which = paths::base_directory_named(*name);
  if (!which) return reply(invalid(call, "directory", "no directory named \"" + *name + "\""));
  std::string sub;
  if (call.args.contains("path")) {
    auto path = path_argument(call, "path");
    if (!path) return reply(std::unexpected(path.error()));
    if (paths::is_absolute(*path)) return reply(invalid(call, "path", "must be relative"));
    sub = *path;
  }
  auto answer = std::make_shared<CommandResult>();
  backend::run_in_worker(
      [answer, which = *which, sub, id = app.context().identity.identifier] {
        const auto dir = backend::base_directory(which, id);
        if (!dir)
          *answer = std::unexpected(CommandError{CommandErrorKind::failed, dir.error()});
        else
          *answer = sub.empty() ? json(*dir) : json(paths::resolve(*dir, {sub}));
      },
      [answer, reply] { reply(std::move(*answer)); });
}

}  // namespace

// The folder row leaves its plain handler empty and fills in the deferred part, with five seconds
// before the call fails. The resolve row starts from the process's current directory, whereas join
// works on the given parts alone.
Operations path_operations() {
  return {
      {"path.resolve", PERMISSION,
       [](const AppHandle&, const Invocation& call) -> CommandResult {
         auto parts = paths_argument(call);
         if (!parts) return std::unexpected(parts.error());
         return paths::resolve(current_directory(), *parts);
       }},
      {"path.resolve_directory",
       PERMISSION,
       {},
       Deferred{std::chrono::seconds(5), "reading the user's folder settings", resolve_directory}},
      {"path.join", PERMISSION,
       [](const AppHandle&, const Invocation& call) -> CommandResult {
         auto parts = paths_argument(call);
         if (!parts) return std::unexpected(parts.error());
         return paths::join(*parts);
       }},
      on_path("normalize", [](const std::string& p) { return paths::normalize(p); }),
      on_path("dirname", [](const std::string& p) { return paths::dirname(p); }),
      on_path("extname", [](const std::string& p) { return paths::extname(p); }),
      on_path("is_absolute", [](const std::string& p) { return paths::is_absolute(p); }),
      {"path.basename", PERMISSION,
       [](const AppHandle&, const Invocation& call) -> CommandResult {
         auto path = path_argument(call, "path");
         if (!path) return std::unexpected(path.error());
         // Stays empty when the page gives no "ext", and is passed to basename either way.
         std::string suffix;
         if (call.args.contains("ext")) {
           auto ext = path_argument(call, "ext");
           if (!ext) return std::unexpected(ext.error());
           suffix = *ext;
         }
         return paths::basename(*path, suffix);
       }},
  };
}

}  // namespace shell::detail
