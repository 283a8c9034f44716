/*
 * Starts a child process with its standard output on a pipe, hands that output out line by line,
 * and ends the child on request or on destruction. A failed start leaves no pid, after which reads
 * give an empty line and stop gives -1.
 */
#include "background_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process.hpp"

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const Options& options) {
  int pipe_fds[2];
  // Close-on-exec keeps both ends out of the child, except the copy that dup2 makes as its
  // standard output.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto environment = environment_with(options.env);
  // These pointers borrow from `environment` and `argv`, which must stay unchanged until the
  // spawn.
  std::vector<char*> envp;
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  if (!options.standard_error_file.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.standard_error_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While this copy of the write end stayed open, a read would never see the end of the output.
  close(pipe_fds[1]);
  out_ = pipe_fds[0];
}

BackgroundProcess::~BackgroundProcess() {
  stop();
  if (out_ >= 0) close(out_);
}

std::string BackgroundProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out_ >= 0) {
    // One read may bring several lines, so the buffer is searched before waiting again.
    if (const auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd ready{out_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[512];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffered_.append(chunk, static_cast<size_t>(n));
  }
  return {};
}

int BackgroundProcess::stop() {
  // Also keeps kill from getting -1, which would signal every process it may.
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
