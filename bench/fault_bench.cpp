// Fault runs: the real application, in this process, started while its live
// origin misbehaves (resets connections, shows a certificate nobody trusts,
// stalls after the head of its answer, or flaps up and down every second).
// Then the origin stays up. Each run passes when the main window ends on the
// live page, the UI thread never stalled for long, and no runtime task was
// left behind.
//
// The UI thread's stalls are measured in this process with a 10 ms GLib timer
// on the main context: it sees every stall of the thread that runs GTK, our
// callbacks included. Frame gaps seen by a page would measure the web
// process's painting instead, which goes on while the UI thread is blocked.
//   fault_bench [--reload] [NAME...]   (reset, bad-certificate, stall, flapping)
// --reload also sends the menu's Reload every 4 s while the origin misbehaves.
#include <glib.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app_driver.hpp"
#include "constants.hpp"
#include "fault_origin.hpp"
#include "menu_actions.hpp"
#include "shell/runtime.hpp"
#include "standin.hpp"

namespace {

constexpr int LIVE_PORT = 47843;
constexpr int BACKEND_PORT = 47851;
constexpr auto HANG = 1000ms;  // a stall this long is a hang

using Mode = FaultOrigin::Mode;

struct Scenario {
  const char* name;
  Mode fault;
  std::chrono::seconds length;
  bool flapping = false;
};

struct Outcome {
  bool live = false;
  std::chrono::milliseconds longest_stall{0};
  int stalls_over_100ms = 0;
  long tasks_before = 0, tasks_peak = 0, tasks_after = 0;
  int accepted = 0;
  double seconds_to_live = 0;
  std::string error;
};

// The main loop's longest gap between two ticks of a 10 ms timer.
struct StallWatch {
  std::atomic<bool> stop{false};
  std::atomic<bool> stopped{false};
  std::atomic<long> longest_ms{0};
  std::atomic<int> over_100ms{0};
  gint64 last = 0;

  static gboolean tick(gpointer data) {
    auto* self = static_cast<StallWatch*>(data);
    const gint64 now = g_get_monotonic_time();
    if (self->last) {
      const long gap = static_cast<long>((now - self->last) / 1000) - 10;
      if (gap > self->longest_ms) self->longest_ms = gap;
      if (gap > 100) ++self->over_100ms;
    }
    self->last = now;
    if (self->stop) {
      self->stopped = true;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
};

std::optional<FaultOrigin::Certificate> untrusted_certificate(const std::string& dir) {
  const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return FaultOrigin::Certificate{cert, key};
}

Outcome run(const Scenario& scenario, FaultOrigin& origin, bool reloads) {
  Outcome out;
  origin.set_mode(scenario.flapping ? Mode::down : scenario.fault);
  const int accepted_before = origin.accepted();
  out.tasks_before = shell::detail::live_tasks.load();
  const auto ran = run_app(
      [&](Driver& d) {
        // Freed only once its timer is gone; left behind if the loop never answers.
        auto* watch = new StallWatch;
        g_timeout_add(10, StallWatch::tick, watch);
        const auto start = std::chrono::steady_clock::now();
        auto next_reload = start + 4s;
        bool up = false;
        while (std::chrono::steady_clock::now() - start < scenario.length) {
          if (scenario.flapping) {
            up = !up;
            origin.set_mode(up ? Mode::up : Mode::down);
          }
          if (reloads && std::chrono::steady_clock::now() >= next_reload) {
            d.app.run_on_main([app = d.app] { qv::on_menu_event(app, {"reload"}); });
            next_reload += 4s;
          }
          for (int i = 0; i < 10; ++i) {
            out.tasks_peak = std::max(out.tasks_peak, shell::detail::live_tasks.load());
            std::this_thread::sleep_for(100ms);
          }
        }
        origin.set_mode(Mode::up);
        const auto up_at = std::chrono::steady_clock::now();
        // The stand-in's own page, whole: a stalled answer cut short is not it.
        out.live = d.wait_until(
            [&] {
              const auto page =
                  d.eval("main", "return [location.href, document.readyState, document.title]", 2s);
              return page && *page == nlohmann::json{std::string(qv::LIVE_ORIGIN_SLASH), "complete",
                                                     "Live stand-in"};
            },
            30s);
        if (!out.live) {
          const auto page =
              d.eval("main", "return [location.href, document.readyState, document.title]", 2s);
          const auto state = d.state("main");
          out.error = "the main window shows " + (page ? page->dump() : page.error().message) +
                      ", its view's address " + (state ? state->url : "unknown");
        }
        out.seconds_to_live =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - up_at).count();
        // Started tasks end within one probe's time limit and a pause.
        d.wait_until([] { return shell::detail::live_tasks.load() == 0; }, 10s);
        out.tasks_after = shell::detail::live_tasks.load();
        watch->stop = true;
        const bool removed = d.wait_until([&] { return watch->stopped.load(); }, 5s);
        out.longest_stall = std::chrono::milliseconds(watch->longest_ms.load());
        out.stalls_over_100ms = watch->over_100ms;
        if (removed) delete watch;
      },
      as_shipped);
  if (!ran) out.error = ran.error().message;
  out.accepted = origin.accepted() - accepted_before;
  return out;
}

// One scenario in this process: a copy of the app runs once per process.
int run_one(const Scenario& scenario, bool reloads) {
  char dir_template[] = "/tmp/qv-fault-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  const auto bad = dir ? untrusted_certificate(dir) : std::nullopt;
  if (!bad) {
    std::fprintf(stderr, "fault_bench: cannot make a certificate with openssl\n");
    return 2;
  }
  StandIn backend({BACKEND_PORT});
  if (!backend.listening()) {
    std::fprintf(stderr, "fault_bench: the stand-in cannot listen on %d\n", BACKEND_PORT);
    return 2;
  }
  bool ok = false;
  {
    FaultOrigin origin(LIVE_PORT, BACKEND_PORT, {QV_TEST_CERT, QV_TEST_KEY}, *bad);
    const auto o = run(scenario, origin, reloads);
    ok = o.error.empty() && o.live && o.longest_stall < HANG && o.tasks_after <= o.tasks_before &&
         !origin.listening_failed();
    std::printf(
        "%-16s %s: %2lld s of faults, %3d connections; live page %s (%.1f s after the origin "
        "came up); longest main-loop stall %lld ms, %d over 100 ms; tasks %ld before, peak "
        "%ld, %ld after%s%s\n",
        scenario.name, ok ? "PASS" : "FAIL", static_cast<long long>(scenario.length.count()),
        o.accepted, o.live ? "reached" : "NOT reached", o.seconds_to_live,
        static_cast<long long>(o.longest_stall.count()), o.stalls_over_100ms, o.tasks_before,
        o.tasks_peak, o.tasks_after, o.error.empty() ? "" : "; error: ", o.error.c_str());
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool reloads = false, one = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--reload")
      reloads = true;
    else if (arg == "--one")
      one = true;
    else
      names.push_back(arg);
  }
  const std::vector<Scenario> scenarios = {
      {"reset", Mode::reset, 15s},
      {"bad-certificate", Mode::bad_certificate, 15s},
      {"stall", Mode::stall_after_headers, 15s},
      {"flapping", Mode::down, 60s, true},
  };
  int failures = 0;
  for (const auto& scenario : scenarios) {
    if (!names.empty() && std::find(names.begin(), names.end(), scenario.name) == names.end())
      continue;
    if (one) return run_one(scenario, reloads);
    // Each scenario in a process of its own, whose crash is a finding too.
    const pid_t child = fork();
    if (child == 0) {
      std::vector<const char*> args{"/proc/self/exe", "--one", scenario.name};
      if (reloads) args.push_back("--reload");
      args.push_back(nullptr);
      execv(args[0], const_cast<char* const*>(args.data()));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
      std::printf("%-16s FAIL: ended by signal %d\n", scenario.name, WTERMSIG(status));
    failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return failures == 0 ? 0 : 1;
}
