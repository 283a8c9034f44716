#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// A helper process (a server, a bus) that runs while a test does its work and
// is ended with SIGTERM, then waited for, when the object goes.
class BackgroundProcess {
 public:
  struct Options {
    // Added to (or, for an empty value, removed from) this process's environment.
    std::map<std::string, std::string> env;
    // Where its standard error goes, when not this process's own.
    std::string standard_error_file;
  };
  explicit BackgroundProcess(const std::vector<std::string>& argv, const Options& options = {});
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The next line it prints on standard output, without the newline; empty
  // when none comes within `timeout` (or it ended).
  std::string read_line(std::chrono::milliseconds timeout = 10s);
  // Ends it now (SIGTERM, then waits); its exit status, if it exited.
  int stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};
