// Cost of a handed-over launch next to a window start, medians of one run:
//   /bin/true                       exec → exit (the floor of any process)
//   empty program, app's libraries exec → exit (the dynamic loader's share)
//   bare GTK window                 exec → mapped
//   second launch of the app        exec → exit 0, against a running first copy
//   second launch of the app        exec → a page of the first copy hears it
//   second launch, full program     exec → exit 0, handed over by the full
//                                   program's own early phase (as every launch
//                                   was before the entry existed)
// and the ratio of a second launch to a bare window's start (target ≤ 0.05).
// The first copy runs in this process, assembled as the program is. The app uses its build's
// endpoint directory (QV_INSTANCE_DIR), which for a benchmark build is in the build tree: it never
// reaches a copy it did not start.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app_context.hpp"
#include "instance_path.hpp"
#include "median.hpp"
#include "run.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string ENDPOINT = instance_endpoint();

pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// Milliseconds from exec to exit; negative when it failed or did not exit 0.
double time_to_exit(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  const pid_t pid = spawn(argv);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const std::chrono::duration<double, std::milli> took = Clock::now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

struct Heard {
  std::mutex lock;
  std::condition_variable changed;
  std::map<int, Clock::time_point> at;  // launch number → when the page heard it
};

// Everything below runs on a worker thread while the first copy's loop runs.
int measure(const shell::AppHandle& app, int runs) {
  // A window of our own on the embedded page, whose page reports each launch
  // it hears back to native code.
  auto created = std::make_shared<std::promise<bool>>();
  app.run_on_main([app, created] {
    created->set_value(
        app.create_window({"bench", "bootstrap.html", "bench", 400, 300}).has_value());
  });
  if (!created->get_future().get()) return 1;
  auto heard = std::make_shared<Heard>();
  app.listen("bench-heard", [heard](const nlohmann::json& payload) {
    std::lock_guard guard(heard->lock);
    heard->at[std::stoi(payload.get<std::string>())] = Clock::now();
    heard->changed.notify_all();
  });
  bool listening = false;
  for (int i = 0; i < 100 && !listening; ++i) {
    auto done = std::make_shared<std::promise<bool>>();
    app.window("bench")
        ->evaluate(
            "await window.__QV_SHELL__.listen('single-instance',"
            " p => window.__QV_SHELL__.emit('bench-heard', p[p.length - 1])); return 'ok';")
        .deliver([done](shell::Result<nlohmann::json> r) { done->set_value(r && *r == "ok"); });
    auto future = done->get_future();
    listening = future.wait_for(2s) == std::future_status::ready && future.get();
    if (!listening) std::this_thread::sleep_for(100ms);
  }
  if (!listening) {
    std::fprintf(stderr, "the page did not start listening\n");
    return 1;
  }

  std::vector<double> floor, linked, bare, handover, to_event, full_handover;
  int failures = 0;
  const auto sample = [&](std::vector<double>& samples, const std::vector<std::string>& command) {
    const double ms = time_to_exit(command);
    if (ms < 0) {
      ++failures;
    } else {
      samples.push_back(ms);
    }
  };
  for (int i = 0; i < runs; ++i) {  // interleaved, so load changes hit all alike
    sample(floor, {"/bin/true"});
    sample(linked, {QV_LINKED_FLOOR_BINARY});
    sample(bare, {QV_BARE_WINDOW_BINARY});
    const auto start = Clock::now();
    sample(handover, {QV_APP_BINARY, "--bench", std::to_string(i)});
    std::unique_lock guard(heard->lock);
    if (heard->changed.wait_for(guard, 5s, [&] { return heard->at.contains(i); })) {
      to_event.push_back(std::chrono::duration<double, std::milli>(heard->at[i] - start).count());
    } else {
      ++failures;
    }
    guard.unlock();
    sample(full_handover, {QV_FULL_APP_BINARY, "--bench-full", std::to_string(-1 - i)});
  }
  std::printf("runs: %d each, failures: %d\n", runs, failures);
  std::printf("%-40s %8.1f ms\n", "/bin/true exec -> exit", median(floor));
  std::printf("%-40s %8.1f ms\n", "empty program, app's libraries", median(linked));
  std::printf("%-40s %8.1f ms\n", "bare GTK window exec -> mapped", median(bare));
  std::printf("%-40s %8.1f ms\n", "second launch exec -> exit 0", median(handover));
  std::printf("%-40s %8.1f ms\n", "second launch exec -> page event", median(to_event));
  std::printf("%-40s %8.1f ms\n", "full program's hand-over exec -> exit 0", median(full_handover));
  std::printf("%-40s %8.3f  (target <= 0.05)\n", "ratio: second launch / bare window",
              median(handover) / median(bare));
  std::printf("%-40s %8.3f\n", "ratio: full program's / bare window",
              median(full_handover) / median(bare));
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  if (std::string(QV_INSTANCE_DIR).empty()) {
    std::fprintf(stderr, "built without QV_INSTANCE_DIR: it could reach a real copy; refusing\n");
    return 2;
  }
  if (std::filesystem::exists(std::filesystem::symlink_status(ENDPOINT))) {
    std::fprintf(stderr, "%s exists: another copy may be running\n", ENDPOINT.c_str());
    return 2;
  }
  auto builder = qv::assemble();
  std::thread worker;
  int status = 1;
  builder.facility({"bench", [&](const shell::AppHandle& app) -> shell::Result<void> {
                      worker = std::thread([&status, app, runs] {
                        status = measure(app, runs);
                        app.quit();
                      });
                      return {};
                    }});
  auto context = qv::produce_app_context();
  if (!context) return 1;
  const auto ran = shell::run(std::move(builder), std::move(*context));
  if (worker.joinable()) worker.join();
  if (!ran) std::fprintf(stderr, "%s\n", ran.error().message.c_str());
  return ran ? status : 1;
}
