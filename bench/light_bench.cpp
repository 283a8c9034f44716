// Side by side on this machine: the app against a bare GTK 4 + WebKitGTK 6.0
// window, same page from the HTTPS stand-in. Per variant: exec -> page loaded
// (the page's load handler asks the stand-in for /loaded), then, where the
// variant says so, more windows opened with Ctrl+N (New Window, in both
// programs) each timed from the key press to its page's load, or a second
// bare process; then PSS of the whole process tree(s) and CPU time 3 s after
// the last load. Medians of several runs, variants taking turns.
//   light_bench [RUNS]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "median.hpp"
#include "process.hpp"
#include "process_tree.hpp"
#include "standin.hpp"

extern char** environ;

namespace {

// The bare window gets this port in its URL, but the app's argv carries no address, so the number
// must match what the app binary was built with.
constexpr int LIVE_PORT = 47843;  // the bench build's live origin
// Keep this in whole seconds: main prints its count() followed by "s".
constexpr auto SETTLE = 3s;

// Main fills this by position, so the order of the fields matters.
struct Variant {
  std::string name;
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;  // "" removes the variable
  int more_windows = 0;                    // opened with Ctrl+N after the first load
  bool second_process = false;             // the same program started again beside it
};

// One run's readings; main reuses it for medians, where new_window_ms holds exactly one value.
struct Sample {
  double load_ms = 0;
  double pss_mb = 0;
  double cpu_s = 0;
  std::vector<double> new_window_ms;  // key press -> that window's page loaded
};

// User plus system time of one process in seconds, or 0 if its stat file can't be read. With 100
// ticks a second, utime 150 and stime 50 give 2.0.
double cpu_s(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The program name stands in parentheses and may itself hold spaces or a ')', so fields are
  // counted from the last one. Skipping two characters then lands on field 3, the state.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Fields 3..; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The 5 s are shared by the whole list, not granted per process: once they are used up, each pid
// still there is killed at once.
void wait_gone(const std::vector<pid_t>& pids) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (pid_t pid : pids) {
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    if (kill(pid, 0) == 0) kill(pid, SIGKILL);
  }
}

int loads(const StandIn& standin) {
  return static_cast<int>(std::ranges::count_if(
      standin.requests(), [](const StandIn::Request& r) { return r.path == "/loaded"; }));
}

bool wait_loads(const StandIn& standin, int count, std::chrono::steady_clock::time_point deadline) {
  while (loads(standin) < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(2ms);
  // Counted once more after the loop, so a load that arrives just at the deadline still counts.
  return loads(standin) >= count;
}

// Ctrl+N as a real key press into the first visible window of `pid`.
bool press_new_window(pid_t pid) {
  const std::string command = "id=$(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                              " | head -n1) && [ -n \"$id\" ] && timeout 10 xdotool "
                              "windowactivate --sync $id key --clearmodifiers ctrl+n";
  // The chain is joined with &&, so finding no visible window, a timeout or an xdotool failure all
  // give a nonzero status and false.
  return std::system(command.c_str()) == 0;
}

// Adds to what the sample already holds, so two calls give the sum of two trees. The pids are kept
// for wait_gone.
void add_tree(Sample& s, pid_t root, std::vector<pid_t>& all) {
  for (pid_t p : tree_pids(root)) {
    s.pss_mb += pss_kb(p) / 1024.0;
    s.cpu_s += cpu_s(p);
    all.push_back(p);
  }
}

std::optional<Sample> run_once(const Variant& variant) {
  char folder[] = "/tmp/light-bench-XXXXXX";
  if (!mkdtemp(folder)) return std::nullopt;
  auto env = variant.env;
  // A fresh profile each run: no cache from the run before.
  for (const auto& [variable, part] :
       {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"},
        std::pair{"XDG_CONFIG_HOME", "config"}})
    env[variable] = std::string(folder) + "/" + part;
  StandIn standin({LIVE_PORT});
  if (!standin.listening()) return std::nullopt;
  std::optional<Sample> sample;
  std::vector<pid_t> tree;
  // Taken before the process is spawned, so load_ms includes exec and dynamic loading.
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + 60s;
  run_process(
      variant.argv, env,
      [&](pid_t pid) {
        // Leaving early keeps sample empty, which makes run_once report the run as failed.
        if (!wait_loads(standin, 1, deadline)) return (void)kill(pid, SIGTERM);
        Sample s;
        s.load_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        for (int w = 0; w < variant.more_windows; ++w) {
          std::this_thread::sleep_for(500ms);  // let the window before settle
          const auto pressed = std::chrono::steady_clock::now();
          // Loads are cumulative: the first window made the first, so w = 0 waits for 2 in total
          // and w = 2 for 4. The time xdotool takes is part of the measured time.
          if (!press_new_window(pid) || !wait_loads(standin, w + 2, pressed + 30s))
            return (void)kill(pid, SIGTERM);
          s.new_window_ms.push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed)
                  .count());
        }
        if (variant.second_process) {
          // Nested inside the first process's callback so that both are alive when memory is read.
          // The second load must come within the same 60 s, counted from the first start.
          run_process(
              variant.argv, env,
              [&](pid_t other) {
                if (!wait_loads(standin, 2, deadline)) return (void)kill(other, SIGTERM);
                std::this_thread::sleep_for(SETTLE);
                add_tree(s, pid, tree);
                add_tree(s, other, tree);
                sample = s;
                kill(other, SIGTERM);
              },
              90s);
        } else {
          std::this_thread::sleep_for(SETTLE);
          add_tree(s, pid, tree);
          sample = s;
        }
        kill(pid, SIGTERM);
      },
      180s);
  // The pids were collected before SIGTERM, so helpers that outlive their parent are still waited
  // for. This comes before the folder is removed, as a live process could still write to its
  // profile.
  wait_gone(tree);
  std::filesystem::remove_all(folder);
  return sample;
}

// exec -> exit of the probe program alone: what the app's start pays for it.
double probe_ms(int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* args[] = {const_cast<char*>(QV_GL_PROBE), nullptr};
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // -1 does not read as a normal exit, so a failed spawn adds no time below.
    int status = -1;
    if (posix_spawn(&pid, QV_GL_PROBE, &actions, nullptr, args, environ) == 0)
      waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
      times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count());
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that isn't a number becomes 0 in atoi and is raised to 1 run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string url = "https://127.0.0.1:" + std::to_string(LIVE_PORT) + "/";
  const std::map<std::string, std::string> no_renderer{{"GSK_RENDERER", ""}, {"QV_RENDERER", ""}};
  // The code below picks entries 0, 2, 4, 5 and 6 by index, so adding or moving a variant means
  // changing those too.
  const std::vector<Variant> variants = {
      {"bare window, default", {QV_BARE_WINDOW, url, QV_TEST_CERT}, no_renderer},
      {"bare window, cairo + acceleration never",
       {QV_BARE_WINDOW, url, QV_TEST_CERT, "--light"},
       no_renderer},
      {"app, decided at start", {QV_APP_BINARY}, no_renderer},
      {"app, QV_RENDERER=full", {QV_APP_BINARY}, {{"GSK_RENDERER", ""}, {"QV_RENDERER", "full"}}},
      {"bare window, default, 3 more windows", {QV_BARE_WINDOW, url, QV_TEST_CERT}, no_renderer, 3},
      {"app, decided at start, 3 view windows", {QV_APP_BINARY}, no_renderer, 3},
      {"bare window, default, a second process",
       {QV_BARE_WINDOW, url, QV_TEST_CERT},
       no_renderer,
       0,
       true},
  };
  std::vector<std::vector<Sample>> samples(variants.size());
  for (int round = 0; round < runs; ++round)
    for (size_t v = 0; v < variants.size(); ++v) {
      // A failed run is left out of the medians; the table's runs column shows how many remain.
      if (auto s = run_once(variants[v]))
        samples[v].push_back(*s);
      else
        std::fprintf(stderr, "%s: run %d did not load\n", variants[v].name.c_str(), round + 1);
    }

  std::vector<Sample> medians;
  for (const auto& list : samples) {
    // New-window times are pooled over runs: 5 runs with 3 windows give a median of 15 values.
    std::vector<double> load, pss, cpu, new_window;
    for (const auto& s : list) {
      load.push_back(s.load_ms);
      pss.push_back(s.pss_mb);
      cpu.push_back(s.cpu_s);
      new_window.insert(new_window.end(), s.new_window_ms.begin(), s.new_window_ms.end());
    }
    // Each figure gets its own median, so one row may mix values from different runs.
    medians.push_back({median(load), median(pss), median(cpu), {median(new_window)}});
  }
  const auto& bare = medians[0];
  std::printf("Medians of %d runs (PSS and CPU of the process tree %lld s after the last load)\n\n",
              runs, static_cast<long long>(SETTLE.count()));
  std::printf(
      "| variant | runs | PSS (MB) | PSS / bare default | exec -> load (ms) | "
      "load / bare default | New Window -> load (ms) | CPU (s) |\n"
      "|---|---|---|---|---|---|---|---|\n");
  for (size_t v = 0; v < variants.size(); ++v) {
    char new_window[32] = "";
    if (variants[v].more_windows)
      std::snprintf(new_window, sizeof new_window, "%.0f", medians[v].new_window_ms[0]);
    std::printf("| %s | %zu | %.0f | %.2f | %.0f | %.2f | %s | %.2f |\n", variants[v].name.c_str(),
                samples[v].size(), medians[v].pss_mb,
                bare.pss_mb > 0 ? medians[v].pss_mb / bare.pss_mb : 0, medians[v].load_ms,
                bare.load_ms > 0 ? medians[v].load_ms / bare.load_ms : 0, new_window,
                medians[v].cpu_s);
  }
  std::printf("\nGL probe program alone, exec -> exit: %.0f ms (median of %d)\n",
              probe_ms(runs * 2), runs * 2);
  const auto& app = medians[2];
  const auto& bare_views = medians[4];
  const auto& app_views = medians[5];
  const auto& bare_pair = medians[6];
  // The 3 must equal more_windows of the app's variant: 400 MB against 250 MB gives 50 MB a
  // window.
  const double per_view = (app_views.pss_mb - app.pss_mb) / 3;
  const double second_bare = bare_pair.pss_mb - bare.pss_mb;
  // With no bare time this is infinity or NaN, and the target check below then says MISSED.
  const double new_window_ratio = app_views.new_window_ms[0] / bare_views.new_window_ms[0];
  std::printf(
      "\nEach view window of the app: %.0f MB; a bare second window in its own process: %.0f MB\n"
      "New Window -> load, app / bare window: %.2fx\n\n",
      per_view, second_bare, new_window_ratio);
  const auto verdict = [](bool ok) { return ok ? "met" : "MISSED"; };
  std::printf("Targets:\n");
  // A variant without a successful run has a median of 0, which would pass the upper bound; the >
  // 0 test makes it MISSED.
  std::printf("  app (one window) PSS <= 0.65 x bare default: %s\n",
              verdict(app.pss_mb > 0 && app.pss_mb <= 0.65 * bare.pss_mb));
  std::printf("  app (one window) exec -> load no slower than bare default: %s\n",
              verdict(app.load_ms > 0 && app.load_ms <= bare.load_ms));
  std::printf("  app (3 view windows) PSS <= 0.65 x bare default with 3 more windows: %s\n",
              verdict(app_views.pss_mb > 0 && app_views.pss_mb <= 0.65 * bare_views.pss_mb));
  std::printf("  app (3 view windows) exec -> load no slower than bare default: %s\n",
              verdict(app_views.load_ms > 0 && app_views.load_ms <= bare_views.load_ms));
  std::printf("  New Window -> load <= 1.1 x the bare window's: %s\n",
              verdict(new_window_ratio > 0 && new_window_ratio <= 1.1));
  std::printf("  each view window costs less than a bare second process: %s\n",
              verdict(per_view < second_bare));
  // Missed targets show only in the printed text, not in the exit status.
  return 0;
}
