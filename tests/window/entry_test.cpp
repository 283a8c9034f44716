// The program users start is a small entry: it hands a later launch to the
// running copy without loading the toolkit, or becomes the full program. Here
// the running copy is played by a socket of the test's own at the build's
// endpoint (QV_INSTANCE_DIR), so the bytes can be read as they arrive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "facilities/launch_notification.hpp"
#include "instance_path.hpp"
#include "listening_at.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"
#include "waits.hpp"

extern char** environ;

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

const std::string ENDPOINT = instance_endpoint();
constexpr uid_t NOBODY = 65534;

// A listening socket at the endpoint, as a running copy has. One that
// `answers` says it took each message, as this build's copies do; one that
// does not stands for an older copy, which never answers.
class FakeCopy {
 public:
  explicit FakeCopy(bool answers = true, const std::string& path = ENDPOINT) : answers_(answers) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(fd_, 8) == 0;
  }
  ~FakeCopy() { close(fd_); }
  FakeCopy(const FakeCopy&) = delete;
  FakeCopy& operator=(const FakeCopy&) = delete;

  bool listening() const { return listening_; }
  // True once a launch has connected, before anyone accepts it.
  bool connection_waiting(std::chrono::milliseconds timeout) const {
    pollfd fd{fd_, POLLIN, 0};
    return poll(&fd, 1, static_cast<int>(timeout.count())) == 1;
  }
  // Accepts one connection and reads it to its end.
  std::optional<std::string> receive() const {
    if (!connection_waiting(10s)) return std::nullopt;
    const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = read(connection, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    if (answers_) (void)!write(connection, "y", 1);
    close(connection);
    return bytes;
  }

 private:
  bool answers_;
  int fd_ = -1;
  bool listening_ = false;
};

// Starts `program` with `argv` (argv[0] as given, whatever the program's
// path) in the folder `cwd`, without a display.
pid_t start(const std::string& program, const std::vector<std::string>& argv,
            const std::string& cwd, const std::map<std::string, std::string>& extra = {}) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("DISPLAY=") &&
        !std::string_view(*e).starts_with("WAYLAND_DISPLAY="))
      environment.emplace_back(*e);
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int exit_status(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// True when `pid` holds a socket listening at the endpoint.
bool listens_at_endpoint(pid_t pid) {
  std::set<std::string> sockets;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    const auto target = fs::read_symlink(fd.path(), error).string();
    if (!error && target.starts_with("socket:["))
      sockets.insert(target.substr(8, target.size() - 9));
  }
  // Num RefCount Protocol Flags Type St Inode Path; flag 00010000: listening.
  std::istringstream table(read_file("/proc/net/unix"));
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, path;
    fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
    if (path == ENDPOINT && flags == "00010000" && sockets.contains(inode)) return true;
  }
  return false;
}

class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    // A socket left by a crashed test is harmless; a copy listening there is not.
    ASSERT_FALSE(listening_at(ENDPOINT)) << "a copy is already listening at " << ENDPOINT;
    fs::remove(ENDPOINT);
    // The user's folder, as a copy makes it, for the test's own sockets.
    mkdir(instance_folder().c_str(), 0700);
    std::string pattern = (fs::temp_directory_path() / "qv-entry-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    fs::remove(ENDPOINT);
    fs::remove_all(folder);
  }

  std::string folder;  // the launches' working directory
};

// The running copy gets from the entry exactly the bytes the full program's
// single-instance facility sends for the same command line and folder.
TEST_F(Entry, HandsOverTheFullProgramsMessage) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
  };
  const Row rows[] = {
      {"a flag and a link", {"--flag", "quorvale://open?x=1"}},
      {"ill-formed UTF-8, empty and spaced", {"\xC3\x28", "", "two words"}},
      {"no arguments", {}},
  };
  FakeCopy copy;
  ASSERT_TRUE(copy.listening());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv{"quorvale-desktop"};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    std::map<std::string, std::string> received;
    for (const auto& [label, program] :
         {std::pair{"entry", QV_APP_BINARY}, std::pair{"full program", QV_FULL_APP_BINARY}}) {
      const pid_t pid = start(program, argv, folder);
      ASSERT_GT(pid, 0) << label;
      const auto bytes = copy.receive();
      EXPECT_EQ(exit_status(pid), 0) << label;
      ASSERT_TRUE(bytes.has_value()) << label;
      received[label] = *bytes;
    }
    EXPECT_EQ(received["entry"], received["full program"]);
    const auto launch = shell::detail::decode_launch(received["entry"]);
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->working_directory, fs::canonical(folder).string());
    ASSERT_EQ(launch->arguments.size(), argv.size());
    EXPECT_EQ(launch->arguments.front(), "quorvale-desktop");
  }
}

// A launch's startup identity (what lets the running copy take the focus on a
// desktop that prevents focus stealing) travels with it, in the form an
// older copy skips; the entry and the full program send the same bytes.
TEST_F(Entry, CarriesTheLaunchsStartupIdentity) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    std::string startup_id;  // what the running copy hears
  };
  const Row rows[] = {
      {"a Wayland activation token", {{"XDG_ACTIVATION_TOKEN", "wl-0f3a"}}, "wl-0f3a"},
      {"an X11 startup id",
       {{"DESKTOP_STARTUP_ID", "launcher-17-host-app-0_TIME4242"}},
       "launcher-17-host-app-0_TIME4242"},
      {"both: the Wayland token",
       {{"XDG_ACTIVATION_TOKEN", "wl-1"}, {"DESKTOP_STARTUP_ID", "x11_TIME1"}},
       "wl-1"},
      {"not a startup identity", {{"DESKTOP_STARTUP_ID", "two words"}}, ""},
  };
  FakeCopy copy;
  ASSERT_TRUE(copy.listening());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> argv{"quorvale-desktop", "quorvale://open"};
    std::map<std::string, std::string> received;
    for (const auto& [label, program] :
         {std::pair{"entry", QV_APP_BINARY}, std::pair{"full program", QV_FULL_APP_BINARY}}) {
      const pid_t pid = start(program, argv, folder, row.env);
      ASSERT_GT(pid, 0) << label;
      const auto bytes = copy.receive();
      EXPECT_EQ(exit_status(pid), 0) << label;
      ASSERT_TRUE(bytes.has_value()) << label;
      received[label] = *bytes;
    }
    EXPECT_EQ(received["entry"], received["full program"]);
    const auto launch = shell::detail::decode_launch(received["entry"]);
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->startup_id, row.startup_id);
    EXPECT_EQ(launch->arguments, argv);
    // An older copy's first check: a message that is not UTF-8 is skipped.
    EXPECT_EQ(shell::detail::is_utf8(received["entry"]), row.startup_id.empty());
  }
}

// A running copy from before an upgrade never answers: it skipped the new
// form, so the launch goes again in the first form, which it reads; neither
// side starts a copy of its own.
TEST_F(Entry, AnOlderRunningCopyGetsTheLaunchInTheFirstForm) {
  FakeCopy older(false);
  ASSERT_TRUE(older.listening());
  const std::vector<std::string> argv{"quorvale-desktop", "--x"};
  for (const char* program : {QV_APP_BINARY, QV_FULL_APP_BINARY}) {
    SCOPED_TRACE(program);
    const pid_t pid = start(program, argv, folder, {{"XDG_ACTIVATION_TOKEN", "wl-2"}});
    ASSERT_GT(pid, 0);
    const auto newest = older.receive();
    const auto again = older.receive();
    EXPECT_EQ(exit_status(pid), 0);
    ASSERT_TRUE(newest.has_value());
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(shell::detail::is_utf8(*newest));
    EXPECT_EQ(*again, shell::detail::encode_launch(fs::canonical(folder).string(), argv));
    EXPECT_FALSE(older.connection_waiting(std::chrono::milliseconds(200))) << "sent a third time";
  }
}

// After an upgrade the older program's running copy listens where every
// copy once met, one path for all users: a launch of this user's still
// reaches it there, in the form it reads.
TEST_F(Entry, AnOlderRunningCopyAtTheOldPathGetsTheLaunch) {
  const std::string old_path = QV_INSTANCE_DIR "/com_quorvale_desktop_si.sock";
  fs::remove(old_path);
  {
    FakeCopy older(false, old_path);
    ASSERT_TRUE(older.listening());
    const std::vector<std::string> argv{"quorvale-desktop", "quorvale://open"};
    for (const char* program : {QV_APP_BINARY, QV_FULL_APP_BINARY}) {
      SCOPED_TRACE(program);
      const pid_t pid = start(program, argv, folder, {{"DESKTOP_STARTUP_ID", "dock_TIME3"}});
      ASSERT_GT(pid, 0);
      const auto newest = older.receive();
      const auto again = older.receive();
      EXPECT_EQ(exit_status(pid), 0);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, shell::detail::encode_launch(fs::canonical(folder).string(), argv));
      EXPECT_FALSE(fs::exists(fs::symlink_status(ENDPOINT))) << "it listened as well";
    }
  }
  fs::remove(old_path);
}

// While it hands a launch over, the entry's process has none of the toolkit's,
// the engine's or GLib's libraries mapped. The copy reads nothing until they
// are looked at, so a launch larger than the socket's buffer holds the entry
// in its write.
TEST_F(Entry, HandingOverLoadsNoToolkit) {
  FakeCopy copy;
  ASSERT_TRUE(copy.listening());
  std::vector<std::string> argv{"quorvale-desktop"};
  for (int i = 0; i < 16; ++i) argv.push_back(std::string(64 * 1024, 'a' + i));
  const pid_t pid = start(QV_APP_BINARY, argv, folder);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(copy.connection_waiting(10s));
  // Into its write, which cannot finish yet: the process sleeps in send().
  std::string syscall;
  ASSERT_TRUE(wait_for(
      [&] {
        syscall = read_file("/proc/" + std::to_string(pid) + "/syscall");
        return syscall.starts_with(std::to_string(SYS_sendto) + " ");
      },
      10s, [&] { return "the entry's system call: " + syscall; }, 10ms));
  const std::string maps = read_file("/proc/" + std::to_string(pid) + "/maps");
  const auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe");
  const auto bytes = copy.receive();
  EXPECT_EQ(exit_status(pid), 0);
  ASSERT_FALSE(maps.empty());
  EXPECT_EQ(exe, fs::canonical(QV_APP_BINARY)) << "not the entry any more";
  for (const char* library : {"libgtk-4", "libwebkitgtk", "libjavascriptcoregtk", "libgio-2.0",
                              "libglib-2.0", "libgobject-2.0", "libsoup-3.0"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped:\n" << maps;
  ASSERT_TRUE(bytes.has_value());
  const auto launch = shell::detail::decode_launch(*bytes);
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->arguments, argv);
}

// When no copy takes the launch, the entry's process becomes the full program,
// which runs its own early phase: it listens in place of nothing or of a
// stale socket, and starts without listening when the listener is another
// user's. Either way the window comes up.
TEST_F(Entry, FullProgramStartsWhenNoCopyTakesTheLaunch) {
  StandIn standin{{LIVE_PORT}};
  ASSERT_TRUE(standin.listening());
  struct Row {
    const char* name;
    bool needs_root;
    bool listens;  // the started program listens at the endpoint
    // What is at the endpoint; a listener's pid to end afterwards, or 0.
    std::function<pid_t()> make;
  };
  int report[2] = {-1, -1};
  const Row rows[] = {
      {"no copy", false, true, [] { return pid_t{0}; }},
      {"a stale socket", false, true,
       [] {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, ENDPOINT.c_str(), sizeof address.sun_path - 1);
         bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
         close(fd);
         return pid_t{0};
       }},
      {"a listener of another user", true, false,
       [&report] {
         if (pipe(report) != 0) return pid_t{-1};
         int ready[2];
         if (pipe(ready) != 0) return pid_t{-1};
         const pid_t pid = fork();
         if (pid == 0) {
           // Bound as this user, so the file passes; listening as nobody.
           const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
           sockaddr_un address{};
           address.sun_family = AF_UNIX;
           std::strncpy(address.sun_path, ENDPOINT.c_str(), sizeof address.sun_path - 1);
           if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
               setgid(NOBODY) != 0 || setuid(NOBODY) != 0 || listen(fd, 8) != 0)
             _exit(1);
           (void)!write(ready[1], "r", 1);
           // Counts what any connection brings until killed.
           for (;;) {
             const int connection = accept(fd, nullptr, nullptr);
             char buffer[4096];
             ssize_t n, total = 0;
             while ((n = read(connection, buffer, sizeof buffer)) > 0) total += n;
             close(connection);
             (void)!write(report[1], &total, sizeof total);
           }
         }
         close(ready[1]);
         char byte = 0;
         const bool up = read(ready[0], &byte, 1) == 1;
         close(ready[0]);
         close(report[1]);
         return up ? pid : pid_t{-1};
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needs_root && geteuid() != 0) {
      std::cout << "[  SKIPPED ] " << row.name << ": needs root to listen as another user\n";
      continue;
    }
    const pid_t listener = row.make();
    ASSERT_GE(listener, 0);
    fs::path exe;
    std::expected<std::string, std::string> shown = std::unexpected("not started");
    bool listening = false;
    const auto outcome = run_process({QV_APP_BINARY, "first"}, {}, [&](pid_t pid) {
      shown = wait_for_window(pid);
      exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe");
      listening = listens_at_endpoint(pid);
      kill(pid, SIGTERM);
    });
    EXPECT_TRUE(shown) << shown.error() << "\n" << outcome.standard_error;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    EXPECT_EQ(exe, fs::canonical(QV_FULL_APP_BINARY));
    EXPECT_EQ(listening, row.listens);
    EXPECT_EQ(outcome.standard_error.find("not listening") != std::string::npos, !row.listens)
        << outcome.standard_error;
    if (listener > 0) {
      kill(listener, SIGKILL);
      waitpid(listener, nullptr, 0);
      ssize_t total = 0, sum = 0;
      while (read(report[0], &total, sizeof total) == sizeof total) sum += total;
      close(report[0]);
      EXPECT_EQ(sum, 0) << "bytes were written to another user's listener";
    }
    fs::remove(ENDPOINT);
  }
}

}  // namespace
