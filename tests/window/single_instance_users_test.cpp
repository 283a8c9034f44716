// One running copy per user: each user's copies meet in a folder of that
// user's own, so two users each keep a copy of their own, and what another
// user leaves where every copy once met (one path for all users) stops
// nothing. The users are made for the test (it runs as root) and removed
// afterwards; their copies run with the engine's sandbox on, as a user's do.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instance_path.hpp"
#include "listening_at.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool hidden(const std::string& x_window) {
  return x_property(x_window, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

// The processes running as `uid`.
std::vector<pid_t> processes_of(uid_t uid) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    if (stat(entry.path().c_str(), &st) == 0 && st.st_uid == uid) out.push_back(std::stoi(name));
  }
  return out;
}

// A user made for the test, with a home of its own; removed with everything
// of theirs when it goes.
class TestUser {
 public:
  explicit TestUser(const std::string& suffix) : name_("qv" + std::to_string(getpid()) + suffix) {
    std::system(("userdel " + name_ + " > /dev/null 2>&1").c_str());
    if (std::system(("useradd --system --no-create-home --shell /usr/sbin/nologin " + name_ +
                     " > /dev/null 2>&1")
                        .c_str()) != 0)
      return;
    const passwd* entry = getpwnam(name_.c_str());
    if (!entry) return;
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    std::string pattern = (fs::temp_directory_path() / "qv-user-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;
    home_ = pattern;
    chmod(home_.c_str(), 0700);
    made_ = chown(home_.c_str(), uid_, gid_) == 0;
  }
  ~TestUser() {
    for (const pid_t pid : started_) {
      kill(pid, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(20ms);
      }
    }
    // The engine's processes the copies started end with them; the user can
    // be removed only once none is left.
    if (uid_ != 0)
      (void)wait_for([&] { return processes_of(uid_).empty(); }, 10s, [] { return ""; });
    if (!home_.empty()) fs::remove_all(home_);
    if (uid_ != 0) fs::remove_all(instance_folder(uid_));
    std::system(("userdel " + name_ + " > /dev/null 2>&1").c_str());
  }
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  bool made() const { return made_; }
  uid_t uid() const { return uid_; }

  // Starts the app as this user, in a session of its own: its display, its
  // own home and XDG folders, no session bus of another user's, and the
  // engine's sandbox as a user has it.
  pid_t start(const std::vector<std::string>& arguments) {
    std::vector<std::string> environment = {
        "HOME=" + home_,
        "USER=" + name_,
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "XDG_DATA_HOME=" + home_ + "/data",
        "XDG_CACHE_HOME=" + home_ + "/cache",
        "XDG_CONFIG_HOME=" + home_ + "/config",
        "GSK_RENDERER=cairo",
    };
    if (const char* display = std::getenv("DISPLAY"))
      environment.push_back(std::string("DISPLAY=") + display);
    std::vector<std::string> argv{QV_APP_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0 ||
          chdir(home_.c_str()) != 0)
        _exit(90);
      std::vector<char*> args, envp;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      for (auto& e : environment) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(args[0], args.data(), envp.data());
      _exit(91);
    }
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  // A later launch as this user: its exit status, or nothing when it did not
  // end in time.
  std::optional<int> launch_again(const std::vector<std::string>& arguments) {
    const pid_t pid = start(arguments);
    if (pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    std::erase(started_, pid);
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string home_;
  bool made_ = false;
  std::vector<pid_t> started_;
};

class SingleInstancePerUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make users";
    ASSERT_TRUE(standin.listening());
  }

  StandIn standin{{LIVE_PORT}};
};

// Two users side by side: each one's later launches reach that user's own
// running copy (its minimised window comes back, the other's stays down) and
// end without a window; each copy listens in that user's own folder.
TEST_F(SingleInstancePerUser, TwoUsersEachKeepACopyOfTheirOwn) {
  TestUser a("a"), b("b");
  ASSERT_TRUE(a.made() && b.made()) << "could not make the test users";
  const pid_t copy_a = a.start({});
  const pid_t copy_b = b.start({});
  ASSERT_GT(copy_a, 0);
  ASSERT_GT(copy_b, 0);
  const auto window_a = wait_for_window(copy_a, 30s);
  const auto window_b = wait_for_window(copy_b, 30s);
  ASSERT_TRUE(window_a) << "user a's copy showed no window";
  ASSERT_TRUE(window_b) << "user b's copy showed no window";

  for (const TestUser* user : {&a, &b}) {
    SCOPED_TRACE(instance_folder(user->uid()));
    struct stat folder {
    }, socket{};
    ASSERT_EQ(lstat(instance_folder(user->uid()).c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, user->uid());
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(instance_endpoint(user->uid()).c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_uid, user->uid());
  }

  struct Step {
    TestUser* user;
    const std::string& comes_back;  // the user's own window
    const std::string& stays_down;  // the other user's
  };
  const Step steps[] = {{&a, *window_a, *window_b}, {&b, *window_b, *window_a}};
  for (const auto& step : steps) {
    SCOPED_TRACE("a launch of user " + std::to_string(step.user->uid()));
    ASSERT_TRUE(minimise(*window_a, [&] { return hidden(*window_a); }));
    ASSERT_TRUE(minimise(*window_b, [&] { return hidden(*window_b); }));
    EXPECT_EQ(step.user->launch_again({"again"}), 0);
    EXPECT_TRUE(wait_for([&] { return !hidden(step.comes_back); }, 10s,
                         [&] { return x_property(step.comes_back, "_NET_WM_STATE"); }));
    EXPECT_TRUE(hidden(step.stays_down)) << "the other user's window came forward";
  }
  // Still one window each, both shown now: no launch started a copy of its own.
  EXPECT_EQ(a.launch_again({"last"}), 0);
  EXPECT_TRUE(wait_for([&] { return !hidden(*window_a); }, 10s,
                       [&] { return x_property(*window_a, "_NET_WM_STATE"); }));
  // Asked until it holds: a search of the display that meets a window going
  // away meanwhile finds nothing.
  for (const pid_t copy : {copy_a, copy_b})
    EXPECT_TRUE(wait_for([&] { return windows_of(copy, "Quorvale").size() == 1; }, 5s,
                         [&] { return describe_windows_of(copy); }));
}

// Every copy once met at one path for all users: what another user left
// there (a file, a socket, a listener) now stops no one's single instance.
TEST_F(SingleInstancePerUser, WhatAnotherUserLeftAtTheOldPathStopsNothing) {
  const std::string old_path = QV_INSTANCE_DIR "/com_quorvale_desktop_si.sock";
  const std::string endpoint = instance_endpoint();
  ASSERT_FALSE(listening_at(endpoint)) << "a copy is already listening at " << endpoint;
  fs::remove(endpoint);
  struct Row {
    const char* name;
    std::function<pid_t()> make;  // a listener's pid to end afterwards, or 0
  };
  constexpr uid_t NOBODY = 65534;
  const auto bound_as_nobody = [&](bool listening) -> pid_t {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(1);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, old_path.c_str(), sizeof address.sun_path - 1);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
      if (listening && listen(fd, 8) != 0) _exit(1);
      (void)!write(ready[1], "r", 1);
      if (!listening) _exit(0);
      for (;;) close(accept(fd, nullptr, nullptr));
    }
    close(ready[1]);
    char byte = 0;
    const bool up = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!listening) waitpid(pid, nullptr, 0);
    return up ? (listening ? pid : 0) : -1;
  };
  const Row rows[] = {
      {"a file",
       [&] {
         const int fd = open(old_path.c_str(), O_CREAT | O_WRONLY, 0666);
         if (fd < 0 || fchown(fd, NOBODY, NOBODY) != 0) return pid_t{-1};
         close(fd);
         return pid_t{0};
       }},
      {"a socket nobody listens on", [&] { return bound_as_nobody(false); }},
      {"a listener", [&] { return bound_as_nobody(true); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const pid_t listener = row.make();
    ASSERT_GE(listener, 0);
    std::optional<int> again;
    bool second_window = false;
    bool shown = false;
    const auto outcome = run_process({QV_APP_BINARY}, {}, [&](pid_t pid) {
      shown = wait_for_window(pid).has_value();
      if (shown)
        again = run_process({QV_APP_BINARY, "again"}, {{"DISPLAY", ""}}, [&](pid_t later) {
                  while (!has_ended(later) && !second_window)
                    second_window = !windows_of(later, "Quorvale").empty();
                }).exit_status;
      kill(pid, SIGTERM);
    });
    EXPECT_TRUE(shown) << outcome.standard_error;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_error.find("not listening"), std::string::npos)
        << outcome.standard_error;
    EXPECT_EQ(again, 0);
    EXPECT_FALSE(second_window);
    struct stat left {};
    EXPECT_EQ(lstat(old_path.c_str(), &left), 0) << "what the other user left was removed";
    EXPECT_EQ(left.st_uid, NOBODY);
    if (listener > 0) {
      kill(listener, SIGKILL);
      waitpid(listener, nullptr, 0);
    }
    fs::remove(old_path);
    fs::remove(endpoint);
  }
}

}  // namespace
