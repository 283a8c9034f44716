// Cost of a handed-over launch next to a window start, medians of one run:
//   /bin/true                       exec → exit (the floor of any process)
//   empty program, app's libraries exec → exit (the dynamic loader's share)
//   bare GTK window                 exec → mapped
//   second launch of the app        exec → exit 0, against a running first copy
// The app uses its build's endpoint directory (QV_INSTANCE_DIR), which for a
// benchmark build is in the build tree: it never reaches a copy it did not start.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string ENDPOINT = QV_INSTANCE_DIR "/com_quorvale_desktop_si.sock";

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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  if (std::string(QV_INSTANCE_DIR) == "/tmp") {
    std::fprintf(stderr, "built with QV_INSTANCE_DIR=/tmp: it could reach a real copy; refusing\n");
    return 2;
  }
  if (std::filesystem::exists(std::filesystem::symlink_status(ENDPOINT))) {
    std::fprintf(stderr, "%s exists: another copy may be running\n", ENDPOINT.c_str());
    return 2;
  }
  const pid_t first = spawn({QV_APP_BINARY});
  for (int i = 0; i < 200 && !std::filesystem::exists(ENDPOINT); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(3s);  // let the first copy finish starting
  if (!std::filesystem::exists(ENDPOINT)) {
    std::fprintf(stderr, "the first copy is not listening\n");
    kill(first, SIGKILL);
    return 1;
  }

  std::vector<double> floor, linked, bare, handover;
  int failures = 0;
  for (int i = 0; i < runs; ++i) {  // interleaved, so load changes hit all alike
    for (auto [samples, command] :
         {std::pair{&floor, std::vector<std::string>{"/bin/true"}},
          std::pair{&linked, std::vector<std::string>{QV_LINKED_FLOOR_BINARY}},
          std::pair{&bare, std::vector<std::string>{QV_BARE_WINDOW_BINARY}},
          std::pair{&handover, std::vector<std::string>{QV_APP_BINARY, "--bench", std::to_string(i)}}}) {
      const double ms = time_to_exit(command);
      if (ms < 0) {
        ++failures;
      } else {
        samples->push_back(ms);
      }
    }
  }
  kill(first, SIGTERM);
  waitpid(first, nullptr, 0);

  std::printf("runs: %d each, failures: %d\n", runs, failures);
  std::printf("%-40s %8.1f ms\n", "/bin/true exec -> exit", median(floor));
  std::printf("%-40s %8.1f ms\n", "empty program, app's libraries", median(linked));
  std::printf("%-40s %8.1f ms\n", "bare GTK window exec -> mapped", median(bare));
  std::printf("%-40s %8.1f ms\n", "second launch exec -> exit 0", median(handover));
  std::printf("%-40s %8.2f\n", "second launch / bare window", median(handover) / median(bare));
  return failures == 0 ? 0 : 1;
}
