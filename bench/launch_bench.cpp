// Launch benchmark: our release app against a bare GTK 4 + WebKitGTK 6.0
// window (bare_window), the same page from the same HTTPS stand-in.
//
//   launch -> window mapped        both; ratio ours / bare
//   launch -> live app loaded      ours: the last load of the live page, with no
//                                  navigation after it for QUIET; bare: its load
//   origin up -> live app loaded   ours, started with nothing listening; the
//                                  origin comes up at a random moment
//
// "Loaded" is the moment the stand-in receives the page's load beacon.
// Runs alternate between the programs so that machine noise falls on both.
// Usage: launch_bench [runs]   (needs an X display with a window manager)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "constants.hpp"
#include "median.hpp"
#include "process.hpp"
#include "shell/url.hpp"
#include "standin.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ms = std::chrono::duration<double, std::milli>;

constexpr auto QUIET = 2s;
constexpr auto GIVE_UP = 30s;

const char* const PAGE = R"(<!doctype html>
<meta charset="utf-8">
<title>Live stand-in</title>
<p>The page both programs load.</p>
<script>addEventListener('load', () => fetch('/loaded', {method: 'POST', keepalive: true}));</script>
)";

// Is a top-level window of `pid` viewable? Asks the window manager's client
// list, so it sees managed (reparented) windows.
class MapWatch {
 public:
  MapWatch() : display_(XOpenDisplay(nullptr)) {}
  ~MapWatch() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  bool mapped(pid_t pid) {
    const Atom list = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    const Atom wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, rest;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), list, 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &rest, &data) != Success ||
        !data)
      return false;
    bool found = false;
    const auto* windows = reinterpret_cast<Window*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) {
      unsigned char* p = nullptr;
      unsigned long n, r;
      if (XGetWindowProperty(display_, windows[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                             &n, &r, &p) == Success &&
          p && n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(p)) == pid) {
        XWindowAttributes attributes;
        found = XGetWindowAttributes(display_, windows[i], &attributes) &&
                attributes.map_state == IsViewable;
      }
      if (p) XFree(p);
    }
    XFree(data);
    return found;
  }

 private:
  Display* display_;
};

struct Outcome {
  std::optional<double> mapped;  // ms from launch
  std::optional<double> loaded;  // ms from launch, or from the origin coming up
};

std::vector<Clock::time_point> beacons(const StandIn& standin) {
  std::vector<Clock::time_point> out;
  for (const auto& r : standin.requests())
    if (r.path == "/loaded") out.push_back(r.at);
  return out;
}

std::unique_ptr<StandIn> start_standin(int port) {
  auto standin = std::make_unique<StandIn>(std::vector<int>{port});
  standin->serve("/", PAGE);
  return standin;
}

// One launch of `argv`. With `origin_up_after`, nothing listens at launch and
// the stand-in starts that long after the window is mapped.
Outcome launch(const std::vector<std::string>& argv, int port, bool ours,
               std::optional<std::chrono::milliseconds> origin_up_after, MapWatch& watch) {
  // Fresh data and cache folders each time, for both programs.
  char folder[] = "/tmp/launch-bench-XXXXXX";
  if (!mkdtemp(folder)) return {};
  const std::string home = folder;
  std::unique_ptr<StandIn> standin;
  if (!origin_up_after) standin = start_standin(port);
  Outcome outcome;
  const auto t0 = Clock::now();
  run_process(
      argv, {{"XDG_DATA_HOME", home + "/data"}, {"XDG_CACHE_HOME", home + "/cache"}},
      [&](pid_t pid) {
        while (!watch.mapped(pid) && Clock::now() - t0 < GIVE_UP) std::this_thread::sleep_for(2ms);
        if (!watch.mapped(pid)) return (void)kill(pid, SIGKILL);
        outcome.mapped = ms(Clock::now() - t0).count();
        auto from = t0;
        if (origin_up_after) {
          std::this_thread::sleep_for(*origin_up_after);
          standin = start_standin(port);
          from = Clock::now();
        }
        // Ours may load the page more than once (its bootstrap page and its
        // start-up task can both move on); the last load is the one that stays.
        while (Clock::now() - t0 < GIVE_UP) {
          const auto seen = beacons(*standin);
          if (!seen.empty() && (!ours || Clock::now() - seen.back() >= QUIET)) {
            outcome.loaded = ms(seen.back() - from).count();
            break;
          }
          std::this_thread::sleep_for(5ms);
        }
        if (!outcome.loaded) {
          // Say what the stand-in saw, so that a failed run can be read.
          std::fprintf(stderr, "%s: no stable load; requests:", ours ? "ours" : "bare");
          for (const auto& r : standin->requests())
            std::fprintf(stderr, " %s%s@%.0f",
                         r.header("User-Agent") ? "" : "probe:", r.path.c_str(),
                         ms(r.at - t0).count());
          std::fprintf(stderr, "\n");
        }
        kill(pid, SIGTERM);
      },
      60s);
  std::filesystem::remove_all(home);
  return outcome;
}

struct Series {
  std::vector<double> values;
  int failed = 0;
  void add(const std::optional<double>& v) {
    if (v)
      values.push_back(*v);
    else
      ++failed;
  }
};

void row(const char* what, const Series& ours, const Series* bare, const char* target) {
  std::printf("%-34s %9.0f", what, median(ours.values));
  if (bare)
    std::printf(" %9.0f %7.2fx", median(bare->values), median(ours.values) / median(bare->values));
  else
    std::printf(" %9s %8s", "", "");
  std::printf("   %s", target);
  if (ours.failed || (bare && bare->failed))
    std::printf("  (failed runs: %d ours, %d bare)", ours.failed, bare ? bare->failed : 0);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const auto live = shell::parse_url(qv::LIVE_ORIGIN_SLASH);
  if (!live || live->hostname() != "127.0.0.1" || live->port_number() <= 0) {
    std::fprintf(stderr, "launch_bench needs a build whose live host is 127.0.0.1:<port>\n");
    return 2;
  }
  const int port = live->port_number();
  MapWatch watch;
  if (!watch.ok()) {
    std::fprintf(stderr, "launch_bench needs an X display\n");
    return 2;
  }
  const std::vector<std::string> ours_argv{QV_APP_BINARY};
  const std::vector<std::string> bare_argv{QV_BARE_BINARY, std::string(qv::LIVE_ORIGIN_SLASH),
                                           QV_TEST_CA_FILE};

  Series ours_mapped, bare_mapped, ours_loaded, bare_loaded, origin_up;
  std::mt19937 random(std::random_device{}());
  // Up to two retry periods after mapping: the task is then in its loop.
  std::uniform_int_distribution<int> up_after(500, 6500);
  launch(bare_argv, port, false, std::nullopt, watch);  // warm the file cache once
  launch(ours_argv, port, true, std::nullopt, watch);
  for (int i = 0; i < runs; ++i) {
    const auto bare = launch(bare_argv, port, false, std::nullopt, watch);
    bare_mapped.add(bare.mapped);
    bare_loaded.add(bare.loaded);
    const auto ours = launch(ours_argv, port, true, std::nullopt, watch);
    ours_mapped.add(ours.mapped);
    ours_loaded.add(ours.loaded);
    const auto later =
        launch(ours_argv, port, true, std::chrono::milliseconds(up_after(random)), watch);
    origin_up.add(later.loaded);
    std::fprintf(stderr, "run %d/%d done\n", i + 1, runs);
  }

  const double budget = 1500 + 1.2 * median(bare_loaded.values);
  char target[64];
  std::snprintf(target, sizeof target, "<= %.0f ms", budget);
  std::printf("medians of %d runs, ms                ours      bare   ratio   target\n", runs);
  row("launch -> window mapped", ours_mapped, &bare_mapped, "<= 1.10x");
  row("launch -> live app loaded, stable", ours_loaded, &bare_loaded, "<= 2.20x");
  row("origin up -> live app loaded", origin_up, nullptr, target);
  return 0;
}
