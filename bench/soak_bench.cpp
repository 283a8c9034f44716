// Soak: the real application, in this process, against the HTTPS stand-in
// (run in a child process so that its request log is not counted). Each cycle
// opens three view windows through the menu's New Window event, waits for
// their pages, and has the main window's page send "logout-happened", which
// closes them again; second launches of the real program are handed to this
// copy along the way. PSS and open descriptors of the process tree (the web
// engine's children included, the stand-in left out) are read at checkpoints,
// and what the native side and the main page received is counted against
// what was sent.
//   soak_bench [CYCLES [LAUNCHES]]   (500 and 200 by default; needs a display)
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_driver.hpp"
#include "constants.hpp"
#include "menu_actions.hpp"
#include "process.hpp"
#include "process_tree.hpp"
#include "shell/runtime.hpp"
#include "standin.hpp"

namespace {

constexpr int LIVE_PORT = 47843;
const std::map<std::string, std::string> NO_DISPLAY = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// The stand-in in a child process that ends with this one. Returns its pid
// once it listens, or -1.
pid_t start_standin() {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);  // the server's thread inherits the mask
    close(ready[0]);
    {
      StandIn standin({LIVE_PORT});
      const char ok = standin.listening() ? 1 : 0;
      (void)write(ready[1], &ok, 1);
      close(ready[1]);
      if (ok) {
        int signal = 0;
        sigwait(&term, &signal);
      }
    }
    _exit(0);
  }
  close(ready[1]);
  char ok = 0;
  const bool listening = read(ready[0], &ok, 1) == 1 && ok;
  close(ready[0]);
  if (!listening && pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

std::vector<std::string> view_labels(const shell::AppHandle& app) {
  std::vector<std::string> out;
  for (const auto& w : app.windows())
    if (w.label() != qv::MAIN_WINDOW_LABEL) out.push_back(w.label());
  return out;
}

struct Checkpoint {
  int cycle;
  TreeUsage usage;
  long tasks;
  long private_after_trim_kb;
};

// What a listener saw: a count, and for launches each launch's key once.
struct Seen {
  std::mutex lock;
  int logouts = 0;
  std::vector<std::string> launches;
};

std::string describe_launches(const std::vector<std::string>& seen, int sent) {
  std::multiset<std::string> keys(seen.begin(), seen.end());
  int missing = 0, repeated = 0;
  for (int k = 0; k < sent; ++k) {
    const auto n = keys.count("soak-" + std::to_string(k));
    if (n == 0) ++missing;
    if (n > 1) repeated += static_cast<int>(n) - 1;
  }
  return std::to_string(seen.size()) + " (missing " + std::to_string(missing) + ", repeated " +
         std::to_string(repeated) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 500;
  const int launches = argc > 2 ? std::atoi(argv[2]) : 200;
  // Before any thread exists: the stand-in's process is forked from this one.
  const pid_t standin = start_standin();
  if (standin < 0) {
    std::fprintf(stderr, "soak_bench: the stand-in cannot listen on port %d\n", LIVE_PORT);
    return 2;
  }

  std::vector<Checkpoint> checkpoints;
  Seen native;
  nlohmann::json page_seen;
  std::chrono::milliseconds longest_launch{0};
  int logouts_sent = 0, launches_sent = 0, launches_failed = 0, stuck_cycles = 0;
  std::string failure;
  const auto started = std::chrono::steady_clock::now();

  const auto ran = run_app(
      [&](Driver& d) {
        const std::string live(qv::LIVE_ORIGIN_SLASH);
        if (!d.wait_for_page("main", live, 60s)) {
          failure = "the main window never reached the live page";
          return;
        }
        d.app.listen("logout-happened", [&](const nlohmann::json&) {
          std::lock_guard guard(native.lock);
          ++native.logouts;
        });
        d.app.listen("single-instance", [&](const nlohmann::json& arguments) {
          std::lock_guard guard(native.lock);
          const bool keyed =
              arguments.is_array() && !arguments.empty() && arguments.back().is_string();
          native.launches.push_back(keyed ? arguments.back().get<std::string>() : arguments.dump());
        });
        const auto listened =
            d.eval("main",
                   "window.seen = {logouts: 0, launches: []};"
                   "const s = window.__QV_SHELL__;"
                   "await s.listen('logout-happened', () => window.seen.logouts++);"
                   "await s.listen('single-instance',"
                   " p => window.seen.launches.push(p[p.length - 1]));"
                   "return true");
        if (!listened) {
          failure = "the main page cannot listen: " + listened.error().message;
          return;
        }
        // The engine ends a closed view's web process a while after the view
        // goes; a reading is taken once the tree is back to its size at the
        // first checkpoint after cycle 0 (or after 15 s), as the median of
        // three a second apart.
        std::size_t baseline_processes = 0;
        const auto checkpoint = [&](int cycle) {
          std::this_thread::sleep_for(2s);
          if (baseline_processes)
            d.wait_until(
                [&] {
                  return static_cast<std::size_t>(tree_usage(getpid(), {standin}).processes) <=
                         baseline_processes;
                },
                15s);
          std::vector<TreeUsage> readings;
          for (int i = 0; i < 3; ++i) {
            if (i) std::this_thread::sleep_for(1s);
            readings.push_back(tree_usage(getpid(), {standin}));
          }
          std::sort(readings.begin(), readings.end(),
                    [](const auto& a, const auto& b) { return a.pss_kb < b.pss_kb; });
          if (cycle > 0 && !baseline_processes) baseline_processes = readings[1].processes;
          // Free heap glibc keeps in this process counts as private too; one
          // more reading without it tells retained memory from live memory.
          malloc_trim(0);
          const long trimmed = tree_usage(getpid(), {standin}).private_kb;
          checkpoints.push_back({cycle, readings[1], shell::detail::live_tasks.load(), trimmed});
          const auto& c = checkpoints.back();
          // The main page's listeners live as long as its document: say which one it is.
          const auto page =
              d.eval("main",
                     "return [location.href, window.seen ? window.seen.logouts : null, "
                     "Math.round(performance.timeOrigin)]");
          std::printf(
              "cycle %4d: PSS %7.1f MB, private dirty %7.1f MB (%.1f after trimming the heap), fds "
              "%5d, "
              "processes %2d, tasks %ld, %.0f s, main page %s (PSS/private MB: %s)\n",
              cycle, c.usage.pss_kb / 1024.0, c.usage.private_kb / 1024.0,
              c.private_after_trim_kb / 1024.0, c.usage.fds, c.usage.processes, c.tasks,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              (page ? page->dump() : page.error().message).c_str(), c.usage.breakdown.c_str());
          std::fflush(stdout);
        };
        checkpoint(0);
        for (int cycle = 1; cycle <= cycles; ++cycle) {
          if (!on_main(d.app, [&] {
                for (int i = 0; i < 3; ++i) qv::on_menu_event(d.app, {"new_window"});
              })) {
            failure = "the main thread did not answer";
            return;
          }
          bool loaded = d.wait_until([&] { return view_labels(d.app).size() == 3; }, 10s);
          for (const auto& label : view_labels(d.app))
            loaded = d.wait_for_page(label, live, 20s) && loaded;
          // Launches are spread over the cycles, handed over while views are open.
          while (launches_sent < launches && launches_sent * cycles < cycle * launches) {
            const auto key = "soak-" + std::to_string(launches_sent++);
            const auto began = std::chrono::steady_clock::now();
            // A launch still running after 10 s is stuck: its threads' stacks are kept.
            const auto outcome = run_process(
                {QV_APP_BINARY, key}, NO_DISPLAY,
                [&](pid_t pid) {
                  for (int i = 0; i < 100; ++i) {
                    siginfo_t info{};
                    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                        info.si_pid == pid)
                      return;
                    std::this_thread::sleep_for(100ms);
                  }
                  const auto command = "gdb -p " + std::to_string(pid) +
                                       " -batch -ex 'thread apply all bt' > stuck-" + key +
                                       ".txt 2>&1";
                  (void)std::system(command.c_str());
                },
                15s);
            longest_launch =
                std::max(longest_launch, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - began));
            if (outcome.exit_status != 0) {
              ++launches_failed;
              std::fprintf(stderr, "launch %s: status %d: %s\n", key.c_str(),
                           outcome.exit_status.value_or(-1), outcome.standard_error.c_str());
            }
          }
          const auto sent =
              d.eval("main", "await window.__QV_SHELL__.emit('logout-happened', {cycle: " +
                                 std::to_string(cycle) + "}); return true");
          if (sent) ++logouts_sent;
          const bool closed = d.wait_until([&] { return view_labels(d.app).empty(); }, 20s);
          if (!loaded || !sent || !closed) {
            ++stuck_cycles;
            std::fprintf(stderr, "cycle %d: loaded %d, sent %d, closed %d\n", cycle, loaded,
                         sent.has_value(), closed);
            if (!closed)
              on_main(d.app, [&] {
                for (auto& w : d.app.windows())
                  if (w.label() != qv::MAIN_WINDOW_LABEL) w.close();
              });
          }
          if (cycle % std::max(1, cycles / 10) == 0 || cycle == cycles / 5 || cycle == cycles)
            checkpoint(cycle);
        }
        // Everything sent has had time to arrive.
        d.wait_until(
            [&] {
              const auto r = d.eval("main", "return window.seen");
              if (!r) return false;
              page_seen = *r;
              return page_seen.is_object() &&
                     page_seen.value("logouts", nlohmann::json()) == logouts_sent &&
                     page_seen.value("launches", nlohmann::json::array()).size() >=
                         static_cast<std::size_t>(launches_sent);
            },
            10s);
      },
      as_shipped);

  kill(standin, SIGTERM);
  waitpid(standin, nullptr, 0);
  if (!ran) {
    std::fprintf(stderr, "soak_bench: %s\n", ran.error().message.c_str());
    return 1;
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "soak_bench: %s\n", failure.c_str());
    return 1;
  }

  std::vector<std::string> page_launches;
  if (!page_seen.is_object()) page_seen = {{"unreadable", page_seen}};
  if (page_seen.contains("launches") && page_seen["launches"].is_array())
    for (const auto& key : page_seen["launches"])
      page_launches.push_back(key.is_string() ? key.get<std::string>() : key.dump());
  std::printf("\ncycles %d (stuck %d); logout-happened sent %d: native listener %d, main page %s\n",
              cycles, stuck_cycles, logouts_sent, native.logouts,
              page_seen.value("logouts", page_seen).dump().substr(0, 300).c_str());
  std::printf(
      "launches handed over %d (failed %d, longest %lld ms): native listener %s, main page %s\n",
      launches_sent, launches_failed, static_cast<long long>(longest_launch.count()),
      describe_launches(native.launches, launches_sent).c_str(),
      describe_launches(page_launches, launches_sent).c_str());

  const auto at = [&](int cycle) -> const Checkpoint* {
    for (const auto& c : checkpoints)
      if (c.cycle == cycle) return &c;
    return nullptr;
  };
  const auto* from = at(cycles / 5);
  const auto* to = at(cycles);
  bool ok = stuck_cycles == 0 && launches_failed == 0 && native.logouts == logouts_sent &&
            page_seen.value("logouts", nlohmann::json()) == logouts_sent && logouts_sent == cycles;
  std::set<std::string> expected;
  for (int k = 0; k < launches_sent; ++k) expected.insert("soak-" + std::to_string(k));
  for (const auto* seen : {&native.launches, &page_launches}) {
    std::vector<std::string> sorted(*seen);
    std::sort(sorted.begin(), sorted.end());
    ok = ok && std::vector<std::string>(expected.begin(), expected.end()) == sorted;
  }
  if (from && to) {
    const double pss = 100.0 * (to->usage.pss_kb - from->usage.pss_kb) / from->usage.pss_kb;
    const double own =
        100.0 * (to->usage.private_kb - from->usage.private_kb) / from->usage.private_kb;
    const double fds = 100.0 * (to->usage.fds - from->usage.fds) / from->usage.fds;
    const double trimmed = 100.0 * (to->private_after_trim_kb - from->private_after_trim_kb) /
                           from->private_after_trim_kb;
    std::printf(
        "growth from cycle %d to %d: PSS %+.1f %%, private dirty %+.1f %% (%+.1f %% after "
        "trimming), "
        "fds %+.1f %%, tasks %ld -> %ld\n",
        from->cycle, to->cycle, pss, own, trimmed, fds, from->tasks, to->tasks);
    // PSS also moves with other processes that map the same libraries; the
    // pages only this tree has written are the measure of a leak.
    ok = ok && own < 5.0 && fds < 5.0 && to->tasks <= from->tasks;
  }
  std::printf("%s\n", ok ? "PASS: nothing lost, growth under 5 %" : "FAIL");
  return ok ? 0 : 1;
}
