// The page channel's round trip, from a live page against the HTTPS stand-in,
// with the application in this process: CALLS sequential and CALLS concurrent
// calls of set_current_url (after 200 to warm up), then CALLS sequential calls
// again while a cross-origin frame posts 8 MiB bodies in a loop, through the
// page interface and straight to the old call scheme. The page is
// cross-origin isolated (COOP and COEP), so that performance.now() is fine
// enough for a p99. While a build still has the old call scheme, the same
// figures are taken through it too (a POST per call, as the page interface
// made them), in the same run.
//   channel_bench [CALLS]   (1000 by default; needs a display)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_driver.hpp"
#include "constants.hpp"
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
  new: (i) => window.__QV_SHELL__.invoke('set_current_url', {url: 'bench ' + i}),
  old: async (i) => {
    const r = await fetch('qv-ipc://localhost/call', {method: 'POST',
      headers: {'Content-Type': 'text/plain'}, cache: 'no-store',
      body: JSON.stringify({command: 'set_current_url', args: {url: 'bench ' + i}})});
    const e = await r.json();
    if (!e.ok) throw new Error(e.error.kind);
    return e.value;
  },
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
async function hasOldPath() {
  try { await via.old(0); return true; } catch (e) { return false; }
}
</script>)";

// The foreign frame: posts just under 8 MiB in a loop until told to stop,
// through the page interface and, as flood-raw.html, straight to the old call scheme
// as well; then says how often it posted and how often the old scheme answered.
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
    std::printf("%-34s %-4s failed: %s\n", what, path, s.dump().c_str());
    return;
  }
  std::printf("%-34s %-4s mean %.3f  p50 %.3f  p99 %.3f  max %.3f ms\n", what, path,
              s["mean"].get<double>(), s["p50"].get<double>(), s["p99"].get<double>(),
              s["max"].get<double>());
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
    d.app.window("main")->navigate(live + "channel.html");
    if (!d.wait_for_page("main", live + "channel.html")) return void(status = 1);
    const bool isolated = eval_or_error(d, "return self.crossOriginIsolated;") == true;
    const bool old = eval_or_error(d, "return await hasOldPath();") == true;
    std::printf("%d calls each, %d to warm up; timer %s; old call scheme %s\n", calls, WARM_UP,
                isolated ? "fine (cross-origin isolated)" : "coarse (1 ms)",
                old ? "present: measured beside the new path" : "absent in this build");
    std::vector<const char*> paths = {"new"};
    if (old) paths.insert(paths.begin(), "old");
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
      const auto live_calls = static_cast<std::uint64_t>(calls + WARM_UP);  // the new path's
      const auto reached = calls_received(d) - before;
      const auto counts = eval_or_error(
          d,
          "const f = window.flood; const done = new Promise(r => { const on = e => { if "
          "(e.source !== f.contentWindow) return; removeEventListener('message', on); "
          "r(e.data); }; addEventListener('message', on); });"
          "f.contentWindow.postMessage('stop', '*'); const counts = await done; f.remove();"
          "return counts;");
      std::printf(
          "flooding frame: %s posts; answered by the old scheme: %s; "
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
