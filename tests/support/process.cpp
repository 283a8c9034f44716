/*
 * Runs a child process to its end while collecting its standard error, and finds a process's X
 * windows by asking xdotool. run_process starts the child, drains its pipe on a second thread and
 * calls while_running on the caller's own thread. The window and has_ended queries take the pid
 * that callback receives. The timeout is counted only from the callback's return, so time spent in
 * it is not charged to the child.
 */
#include "process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

ProcessOutcome run_process(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env,
                           const std::function<void(pid_t)>& while_running,
                           std::chrono::milliseconds timeout) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // With A=1, B=1 and C=3 inherited and env {A: "", B: "2"}, both A and B are dropped here; the
    // next loop adds back only B=2.
    if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [key, value] : env)
    if (!value.empty()) environment.push_back(key + "=" + value);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // These pointers borrow from environment, which must not grow from here on: a reallocation would
  // leave them dangling.
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard error does not inherit close-on-exec, so it survives the exec while
  // both original pipe ends close in the child.
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // As long as this process held a write end, the reader would never see end of file.
  close(err_pipe[1]);
  ProcessOutcome outcome;
  if (spawned != 0) {
    close(err_pipe[0]);
    return outcome;
  }
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0)
      outcome.standard_error.append(buffer, n);
    close(err_pipe[0]);
  });
  if (while_running) while_running(pid);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      reader.join();
      return outcome;
    }
    std::this_thread::sleep_for(20ms);
  }
  // The reader appends to outcome, so it has to finish before outcome is read or returned.
  reader.join();
  // A child ended by a signal has no exit status either, so the field stays empty for it too.
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  return outcome;
}

std::vector<std::string> windows_of(pid_t pid, const std::string& title) {
  // --all: xdotool matches any one condition unless told otherwise.
  const std::string command = "xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                              " --name '^" + title + "$' 2>/dev/null";
  std::vector<std::string> ids;
  if (FILE* out = popen(command.c_str(), "r")) {
    char line[64];
    while (fgets(line, sizeof line, out)) {
      std::string id = line;
      while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
      if (!id.empty()) ids.push_back(id);
    }
    pclose(out);
  }
  return ids;
}

std::optional<std::string> wait_for_window(pid_t pid, std::chrono::milliseconds timeout,
                                           const std::string& title) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const auto ids = windows_of(pid, title); !ids.empty()) return ids.front();
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

bool has_ended(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the status for run_process's waitpid. si_pid stays 0 while the child runs; a
  // failing waitid, as for a child already reaped, counts as ended.
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}
