// The page channel's round trip, from a live page against the HTTPS stand-in,
// with the application in this process: CALLS sequential and CALLS concurrent
// calls of set_current_url (after 200 to warm up), then CALLS sequential calls
// again while a cross-origin frame floods: through its page interface, then
// also with raw 8 MiB POSTs. The page is cross-origin isolated (COOP and COEP),
// so that performance.now() is fine enough for a p99. Beside the channel, in
// the same run, the engine's floor: a message handler with a reply in the
// page's own world that checks nothing and answers at once (it cannot tell a
// frame from its page, so it is a yardstick, not a way to build the channel).
//   channel_bench [CALLS]   (1000 by default; needs a display)
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_driver.hpp"
#include "constants.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/page_channel_gtk.hpp"
#include "standin.hpp"

namespace {

using nlohmann::json;

constexpr int LIVE_PORT = 47843;
constexpr int FOREIGN_PORT = 47845;
const std::string FOREIGN_ORIGIN = "https://127.0.0.1:" + std::to_string(FOREIGN_PORT);
constexpr int WARM_UP = 200;

// The live page: each path's call, and the two ways of timing them.
constexpr const char* LIVE_PAGE = R"(<!doctype html>
<meta charset="utf-8">
<title>Channel</title>
<script>
const via = {
  channel: (i) => window.__QV_SHELL__.invoke('set_current_url', {url: 'bench ' + i}),
  floor: (i) => window.webkit.messageHandlers.floor.postMessage('bench ' + i),
};
function stats(times, wall) {
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return {mean: wall / times.length, p50: at(0.5), p99: at(0.99), max: times[times.length - 1]};
}
async function sequential(path, n, warm) {
  for (let i = 0; i < warm; ++i) await via[path](i);
  const times = [];
  const start = performance.now();
  for (let i = 0; i < n; ++i) {
    const t0 = performance.now();
    await via[path](i);
    times.push(performance.now() - t0);
  }
  return stats(times, performance.now() - start);
}
async function concurrent(path, n, warm) {
  for (let i = 0; i < warm; ++i) await via[path](i);
  const times = new Array(n);
  const start = performance.now();
  await Promise.all(Array.from({length: n}, (_, i) => {
    const t0 = performance.now();
    return via[path](i).then(() => { times[i] = performance.now() - t0; });
  }));
  return stats(times, performance.now() - start);
}
</script>)";

// The foreign frame: posts just under 8 MiB in a loop until told to stop,
// through the page interface and, as flood-raw.html, straight to the call
// scheme of earlier builds as well (any URL would do: it is the engine's load
// of the body that costs); then says how often it posted and how often such a
// post was answered.
constexpr const char* FLOOD_PAGE = R"(<!doctype html>
<meta charset="utf-8">
<title>Flood</title>
<script>
const big = 'x'.repeat(8 * 1024 * 1024 - 100);
const body = JSON.stringify({command: 'set_current_url', args: {url: big}});
let running = true, posts = 0, answered = 0;
addEventListener('message', (e) => { if (e.source === parent && e.data === 'stop') running = false; });
(async () => {
  parent.postMessage('flooding', '*');
  const raw = location.pathname === '/flood-raw.html';
  while (running) {
    if (raw) try {
      const r = await fetch('qv-ipc://localhost/call', {method: 'POST',
        headers: {'Content-Type': 'text/plain'}, cache: 'no-store', body});
      await r.text();
      ++answered;
      ++posts;
    } catch (e) { ++posts; }
    try { await window.__QV_SHELL__.invoke('set_current_url', {url: big}); } catch (e) {}
    ++posts;
    await new Promise((r) => setTimeout(r, 0));
  }
  parent.postMessage({posts, answered}, '*');
})();
</script>)";

std::uint64_t calls_received(Driver& d) {
  std::uint64_t n = 0;
  on_main(d.app, [&] { n = shell::gtk::page_calls_received(); });
  return n;
}

void print_row(const char* what, const char* path, const json& s) {
  if (!s.is_object()) {
    std::printf("%-34s %-7s failed: %s\n", what, path, s.dump().c_str());
    return;
  }
  std::printf("%-34s %-7s mean %.3f  p50 %.3f  p99 %.3f  max %.3f ms\n", what, path,
              s["mean"].get<double>(), s["p50"].get<double>(), s["p99"].get<double>(),
              s["max"].get<double>());
}

// The floor's handler: the same page's own world, no check, an answer at once.
void offer_floor(Driver& d) {
  on_main(d.app, [] {
    auto* view = shell::gtk::web_view_of(shell::gtk::window_of("main"));
    auto* scripts = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_register_script_message_handler_with_reply(scripts, "floor",
                                                                           nullptr);
    g_signal_connect(scripts, "script-message-with-reply-received::floor",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                       webkit_script_message_reply_return_value(reply, value);
                       return TRUE;
                     }),
                     nullptr);
  });
}

json eval_or_error(Driver& d, const std::string& body) {
  const auto r = d.eval("main", body, std::chrono::minutes(10));
  return r ? *r : json(r.error().message);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
  StandIn standin({LIVE_PORT, FOREIGN_PORT});
  if (!standin.listening()) {
    std::fprintf(stderr, "the stand-in's ports are taken\n");
    return 1;
  }
  standin.serve("/channel.html", LIVE_PAGE);
  standin.add_header("/channel.html", "Cross-Origin-Opener-Policy", "same-origin");
  standin.add_header("/channel.html", "Cross-Origin-Embedder-Policy", "require-corp");
  for (const char* path : {"/flood.html", "/flood-raw.html"}) {
    standin.serve(path, FLOOD_PAGE);
    standin.add_header(path, "Cross-Origin-Embedder-Policy", "require-corp");
    standin.add_header(path, "Cross-Origin-Resource-Policy", "cross-origin");
  }
  const std::string n = std::to_string(calls), warm = std::to_string(WARM_UP);

  int status = 0;
  const auto ran = run_app([&](Driver& d) {
    const std::string live(qv::LIVE_ORIGIN_SLASH);
    if (!d.wait_for_page("main", live)) return void(status = 1);
    offer_floor(d);
    d.app.window("main")->navigate(live + "channel.html");
    if (!d.wait_for_page("main", live + "channel.html")) return void(status = 1);
    const bool isolated = eval_or_error(d, "return self.crossOriginIsolated;") == true;
    std::printf("%d calls each, %d to warm up; timer %s\n", calls, WARM_UP,
                isolated ? "fine (cross-origin isolated)" : "coarse (1 ms)");
    const std::vector<const char*> paths = {"floor", "channel"};
    for (const char* path : paths) {
      const std::string p = std::string("'") + path + "'";
      print_row("sequential, quiet", path,
                eval_or_error(d, "return await sequential(" + p + ", " + n + ", " + warm + ");"));
      print_row("concurrent, quiet", path,
                eval_or_error(d, "return await concurrent(" + p + ", " + n + ", " + warm + ");"));
    }
    struct Flood {
      const char* name;
      const char* path;
    };
    for (const Flood flood : {Flood{"sequential, flood (interface)", "/flood.html"},
                              Flood{"sequential, flood (interface+raw)", "/flood-raw.html"}}) {
      const auto started = eval_or_error(
          d, "const f = document.createElement('iframe'); f.src = " +
                 json(FOREIGN_ORIGIN + flood.path).dump() +
                 "; const going = new Promise(r => { const on = e => { if (e.source !== "
                 "f.contentWindow) return; removeEventListener('message', on); r(e.data); };"
                 " addEventListener('message', on); });"
                 "document.body.appendChild(f); window.flood = f; return await going;");
      if (started != "flooding") {
        std::printf("the flooding frame did not start: %s\n", started.dump().c_str());
        return void(status = 1);
      }
      const auto before = calls_received(d);
      for (const char* path : paths) {
        const std::string p = std::string("'") + path + "'";
        print_row(flood.name, path,
                  eval_or_error(d, "return await sequential(" + p + ", " + n + ", " + warm + ");"));
      }
      const auto live_calls = static_cast<std::uint64_t>(calls + WARM_UP);  // the channel's
      const auto reached = calls_received(d) - before;
      const auto counts = eval_or_error(
          d,
          "const f = window.flood; const done = new Promise(r => { const on = e => { if "
          "(e.source !== f.contentWindow) return; removeEventListener('message', on); "
          "r(e.data); }; addEventListener('message', on); });"
          "f.contentWindow.postMessage('stop', '*'); const counts = await done; f.remove();"
          "return counts;");
      std::printf(
          "flooding frame: %s posts; raw posts answered: %s; "
          "its calls that reached the UI process through the channel: %lld\n",
          counts.value("posts", json()).dump().c_str(),
          counts.value("answered", json()).dump().c_str(),
          static_cast<long long>(reached) - static_cast<long long>(live_calls));
    }
  });
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().message.c_str());
    return 1;
  }
  return status;
}
