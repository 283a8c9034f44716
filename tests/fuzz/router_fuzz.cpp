// libFuzzer target for the call channel: request body -> answer, through the
// transport and the router with the program's permission table and catalogue.
// Only the backend is a stand-in (tests/fake_backend): there are no windows.
//
// Input layout: byte 0 picks the caller's origin (kOrigins; the last entry
// means "the next byte is a length L and the following L bytes are the
// origin"), byte 1 the window label; the rest is the body.
// Besides the sanitizers' checks it aborts when
//   - an answer is not one well-formed envelope,
//   - a caller the table admits for nothing had its body read,
//   - the stored address changed on a call that was not an admitted set_current_url.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app_context.hpp"
#include "constants.hpp"
#include "core/app_core.hpp"
#include "current_url.hpp"
#include "events/event_bus.hpp"
#include "fake_backend.hpp"
#include "ipc/transport.hpp"
#include "ops/catalogue.hpp"
#include "page_command.hpp"

namespace {

using nlohmann::json;

const std::string kOrigins[] = {
    std::string(qv::LIVE_ORIGIN),
    std::string(shell::ASSET_ORIGIN),
    "https://" QV_BASE_HOST,
    "http://localhost:8080",
    "https://evil.example.net",
    "",
    "null",
    "<inline>",
};
const std::string kWindows[] = {"main", "view-1", "", "*"};

// Takes lines while the input runs; dead afterwards, as a closed document.
struct Stream : shell::detail::PageStream {
  bool open = true;
  bool write(std::string_view line) override {
    if (!open) return false;
    if (!json::accept(line)) {
      std::fprintf(stderr, "a stream line is not JSON: %.*s\n", static_cast<int>(line.size()),
                   line.data());
      std::abort();
    }
    return true;
  }
  bool alive() const override { return open; }
};

std::shared_ptr<shell::detail::AppCore> make_core(std::shared_ptr<qv::CurrentUrl> current) {
  auto ctx = qv::produce_app_context();
  if (!ctx) std::abort();
  auto catalogue = shell::detail::build_catalogue({qv::page_command()});
  if (!catalogue) std::abort();
  return std::make_shared<shell::detail::AppCore>(
      std::move(*ctx), std::move(*catalogue),
      shell::detail::ManagedState{{typeid(qv::CurrentUrl), std::move(current)}});
}

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void check_envelope(const shell::detail::CallReply& reply) {
  const auto answer = json::parse(reply.envelope, nullptr, false);
  if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean())
    fail("not an envelope", reply.envelope);
  if (answer["ok"] == true) {
    if (!answer.contains("value")) fail("bad success", reply.envelope);
    return;
  }
  const auto& error = answer["error"];
  if (!error.is_object() || !error["kind"].is_string() || !error["message"].is_string())
    fail("bad error", reply.envelope);
  const auto kind = error["kind"].get<std::string>();
  if (kind != "not_found" && kind != "not_allowed" && kind != "invalid_args" && kind != "failed")
    fail("unknown error kind", kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto current = std::make_shared<qv::CurrentUrl>();
  static const auto core = make_core(current);
  if (size < 2) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  shell::CallSite site;
  const auto origin_pick = data[0] % std::size(kOrigins);
  if (origin_pick + 1 == std::size(kOrigins)) {
    if (rest.empty()) return 0;
    const std::size_t length =
        std::min<std::size_t>(static_cast<unsigned char>(rest[0]), rest.size() - 1);
    site.origin = rest.substr(1, length);
    rest = rest.substr(1 + length);
  } else {
    site.origin = kOrigins[origin_pick];
  }
  site.window = site.webview = kWindows[data[1] % std::size(kWindows)];

  qv::set_current_url(*current, "before");
  bool body_read = false;
  auto stream = std::make_shared<Stream>();
  shell::detail::CallRequest request{{site, 1, 1},
                                     [&]() -> std::optional<std::string> {
                                       body_read = true;
                                       return std::string(rest);
                                     },
                                     [stream](std::uint64_t) { return stream; }};
  int answers = 0;
  shell::detail::answer_call(core, std::move(request), [&](shell::detail::CallReply reply) {
    ++answers;
    check_envelope(reply);
  });
  fuzz::run_posted_tasks();
  // The fake desktop answers at once, so every row has answered by now.
  if (answers != 1) fail("a call answered other than once", site.origin);

  const auto& table = core->context().permissions;
  if (body_read && !shell::admits_any(table, site))
    fail("read a refused caller's body", site.origin);
  if (qv::current_url(*current) != "before" && !shell::admits(table, "set_current_url", site))
    fail("a refused caller changed the address", site.origin);

  // The document goes away: its listeners die with it.
  stream->open = false;
  core->events().drop_window(site.window);
  return 0;
}
