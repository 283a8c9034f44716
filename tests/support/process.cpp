/*
 * Runs child processes and shell tools for the tests. run_process spawns a program, collects its
 * standard error on a second thread and reaps it; the window helpers send xdotool, xprop and
 * import commands through a shell and parse what they print. The two meet on the pid, which
 * run_process hands to its callback while the child is still unreaped. Waiting goes through
 * wait_for, so a timeout in the window helpers is reported with what was last seen.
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

#include "waits.hpp"

extern char** environ;

std::vector<std::string> environment_with(const std::map<std::string, std::string>& env) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Each name in `env` is dropped here and added back below if it has a value, so no name
    // appears twice. With {A: "1", B: ""}, inherited A and B both go and only "A=1" returns.
    if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [key, value] : env)
    if (!value.empty()) environment.push_back(key + "=" + value);
  return environment;
}

ProcessOutcome run_process(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env,
                           const std::function<void(pid_t)>& while_running,
                           std::chrono::milliseconds timeout) {
  const auto environment = environment_with(env);
  // These pointers refer into `argv` and `environment`, which must stay alive and unchanged until
  // the spawn. Both arrays end with a null pointer, as exec requires.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int err_pipe[2];
  // Close-on-exec keeps both ends out of other children started meanwhile, which would otherwise
  // delay end of file. The copy made by dup2 lacks the flag, so this child keeps its standard
  // error.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end left open, the reader would never see end of file and the joins
  // below would hang.
  close(err_pipe[1]);
  ProcessOutcome outcome;
  if (spawned != 0) {
    close(err_pipe[0]);
    return outcome;
  }
  // Reading goes on while the child runs, because a full pipe would block it. The thread writes to
  // `outcome`, so it is joined before either return below.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0)
      outcome.standard_error.append(buffer, n);
    close(err_pipe[0]);
  });
  // The callback runs on this thread, and the timeout starts only after it returns.
  if (while_running) while_running(pid);
  int status = 0;
  // An outcome without an exit status says the process was killed here.
  if (!wait_for([&] { return waitpid(pid, &status, WNOHANG) != 0; }, timeout, {}, 20ms)) {
    // SIGKILL cannot be caught, so the blocking waitpid that follows collects the child instead of
    // leaving a zombie.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    reader.join();
    return outcome;
  }
  reader.join();
  // A child ended by a signal has no exit status, so the field stays empty for it too.
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  return outcome;
}

namespace {

// The lines `command` prints, without their ends.
std::vector<std::string> lines_of(const std::string& command) {
  std::vector<std::string> lines;
  if (FILE* out = popen(command.c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, out)) {
      std::string text = line;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (!text.empty()) lines.push_back(text);
    }
    pclose(out);
  }
  return lines;
}

}  // namespace

// The anchors make the name match whole: without them "Note" would also find "Notes". The title is
// read as a regular expression.
std::vector<std::string> windows_of(pid_t pid, const std::string& title) {
  // --all: xdotool matches any one condition unless told otherwise.
  return lines_of("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" +
                  title + "$' 2>/dev/null");
}

std::string describe_windows_of(pid_t pid) {
  std::string out = "pid " + std::to_string(pid) + (has_ended(pid) ? " has ended" : " runs");
  const auto ids =
      lines_of("xdotool search --onlyvisible --pid " + std::to_string(pid) + " '' 2>/dev/null");
  // A window that closes between the search and the name query yields no name and is left out.
  std::string named;
  for (const auto& id : ids)
    if (const auto name = lines_of("xdotool getwindowname " + id + " 2>/dev/null"); !name.empty())
      named += " " + id + " \"" + name.front() + "\"";
  // The toolkit's own windows have no names.
  return out + (named.empty() ? ", no named window" : "; its named windows:" + named);
}

std::expected<std::string, std::string> wait_for_window(pid_t pid,
                                                        std::chrono::milliseconds timeout,
                                                        const std::string& title) {
  // The poll itself fills `ids`, so the ids that ended the wait are the ones used, without a
  // second search.
  std::vector<std::string> ids;
  const auto shown = wait_for([&] { return !(ids = windows_of(pid, title)).empty(); }, timeout,
                              [&] { return describe_windows_of(pid); }, 100ms);
  if (!shown) return std::unexpected("no window \"" + title + "\": " + shown.message());
  return ids.front();
}

std::optional<double> colour_share(const std::string& window, const std::array<int, 3>& rgb) {
  FILE* out = popen(("import -window " + window + " -depth 8 ppm:- 2>/dev/null").c_str(), "r");
  if (!out) return std::nullopt;
  std::string data;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, out)) > 0) data.append(buffer, n);
  pclose(out);
  // %n stores the characters consumed and is not counted in the result, hence 3. For "P6\n2
  // 1\n255\n" header is 10, pixel data starts at 11, and two pixels need 17 bytes in all.
  int width = 0, height = 0, max = 0, header = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &width, &height, &max, &header) != 3 ||
      max != 255 || width <= 0 || height <= 0)
    return std::nullopt;
  const size_t start = static_cast<size_t>(header) + 1;  // one whitespace byte ends the header
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Output cut short is rejected here, before the loop indexes into it.
  if (data.size() < start + pixels * 3) return std::nullopt;
  size_t matching = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + start + i * 3);
    bool same = true;
    // For a wanted value of 100, 98 to 102 match. All three channels must agree for the pixel to
    // count.
    for (int c = 0; c < 3; ++c) same = same && std::abs(p[c] - rgb[c]) <= 2;
    matching += same;
  }
  return static_cast<double>(matching) / static_cast<double>(pixels);
}

bool has_ended(pid_t pid) {
  // Zeroed because si_pid tells the cases apart: it stays 0 while the child runs. WNOWAIT leaves
  // the exit status to be collected later. An error, as for a child already reaped, counts as
  // ended.
  siginfo_t info{};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

testing::AssertionResult minimise(const std::string& x_window,
                                  const std::function<bool()>& minimised,
                                  std::chrono::milliseconds timeout) {
  auto asked = std::chrono::steady_clock::time_point{};
  int requests = 0;
  return wait_for(
      [&] {
        if (minimised()) return true;
        // The condition is checked before each request, so none is sent once it holds. Polls come
        // more often than requests: at the default 50 ms, about twenty fall between two.
        if (std::chrono::steady_clock::now() - asked >= 1s) {
          asked = std::chrono::steady_clock::now();
          ++requests;
          (void)std::system(("xdotool windowminimize " + x_window).c_str());
        }
        return false;
      },
      timeout,
      [&] {
        return "window " + x_window + " not minimised after " + std::to_string(requests) +
               " requests";
      });
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Reads raw blocks, so line ends and zero bytes survive, unlike in lines_of.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

std::string x_property(const std::string& x_window, const std::string& property) {
  const std::string out = output_of("xprop -id " + x_window + " " + property + " 2>/dev/null");
  // xprop reports an unset property in words on standard output, so that text is turned into an
  // empty result.
  return out.find("not found") == std::string::npos ? out : "";
}
