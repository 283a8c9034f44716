// Under a real Wayland compositor (a headless sway of the test's own), a later
// launch from a launcher the user has just pressed a key in brings the running
// copy's window to the focus: the compositor gives the launcher a token for
// that key press, the launch carries it to the running copy, and the running
// copy activates its window with it. A launch without a token the compositor
// gave leaves the focus where the user put it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "background_process.hpp"
#include "instance_path.hpp"
#include "listening_at.hpp"
#include "process.hpp"
#include "row_name.hpp"
#include "standin.hpp"
#include "test_ports.hpp"
#include "waits.hpp"

namespace {

namespace fs = std::filesystem;

const std::string ENDPOINT = instance_endpoint();
// The compositor matches a window to its desktop entry by the entry's id.
const std::string APP_ID = fs::path(QV_DESKTOP_ENTRY).stem().string();
const char* const SWAY = "/usr/bin/sway";
const char* const SWAYMSG = "/usr/bin/swaymsg";
const char* const WTYPE = "/usr/bin/wtype";
// What wlroots logs when it refuses a window's activation.
const std::string REFUSED = "Rejecting activate request";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct View {
  std::string app_id;
  std::string title;
  pid_t pid = 0;
  bool focused = false;
};

void collect_views(const nlohmann::json& node, std::vector<View>& out) {
  if (node.contains("pid") && node["pid"].is_number())
    out.push_back(
        {node.value("app_id", nlohmann::json()).is_string() ? node["app_id"].get<std::string>()
                                                            : std::string(),
         node.value("name", nlohmann::json()).is_string() ? node["name"].get<std::string>()
                                                          : std::string(),
         node["pid"].get<pid_t>(), node.value("focused", false)});
  for (const char* children : {"nodes", "floating_nodes"})
    if (node.contains(children) && node[children].is_array())
      for (const auto& child : node[children]) collect_views(child, out);
}

std::string describe(const std::vector<View>& views) {
  if (views.empty()) return "no window";
  std::string out;
  for (const auto& v : views)
    out += (out.empty() ? "" : "; ") + ("\"" + v.title + "\" (" + v.app_id + ", pid ") +
           std::to_string(v.pid) + (v.focused ? ", focused)" : ")");
  return out;
}

struct Account {
  uid_t uid;
  gid_t gid;
};

// `argv` run as `who`, when given.
std::vector<std::string> run_as(const std::optional<Account>& who, std::vector<std::string> argv) {
  if (!who) return argv;
  std::vector<std::string> out = {"/usr/bin/setpriv", "--reuid=" + std::to_string(who->uid),
                                  "--regid=" + std::to_string(who->gid), "--clear-groups", "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

// A user made for the test (it runs as root), removed when it goes: the
// caller ends the user's processes first.
class SessionUser {
 public:
  SessionUser() : name_("qvwl" + std::to_string(getpid())) {
    std::system(("userdel " + name_ + " > /dev/null 2>&1").c_str());
    if (std::system(("useradd --system --no-create-home --shell /usr/sbin/nologin " + name_ +
                     " > /dev/null 2>&1")
                        .c_str()) != 0)
      return;
    if (const passwd* entry = getpwnam(name_.c_str()))
      account = Account{entry->pw_uid, entry->pw_gid};
  }
  ~SessionUser() {
    if (!account) return;
    std::error_code ignored;
    fs::remove_all(instance_folder(account->uid), ignored);
    std::system(("userdel " + name_ + " > /dev/null 2>&1").c_str());
  }
  SessionUser(const SessionUser&) = delete;
  SessionUser& operator=(const SessionUser&) = delete;

  std::optional<Account> account;

 private:
  std::string name_;
};

// A headless sway of the test's own, with its runtime folder, configuration,
// IPC socket and log in a temporary folder that goes with it, as does the
// private home its clients get. Its session is the test's own, or a user's:
// then sway and every client run as that user.
class Compositor {
 public:
  explicit Compositor(std::optional<Account> user)
      : started(std::unexpected("not started")), user_(user) {
    char name[] = "/tmp/qv-wayland-XXXXXX";
    if (!mkdtemp(name)) return;
    folder_ = name;
    // sway will not run as root: there it runs as nobody (or the session's
    // user), who must reach its runtime folder through this one.
    const auto compositor_account = user             ? user
                                    : geteuid() == 0 ? std::optional<Account>(Account{65534, 65534})
                                                     : std::nullopt;
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    runtime_ = folder_ / "runtime";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    fs::create_directories(folder_ / "home");
    if (compositor_account &&
        chown(runtime_.c_str(), compositor_account->uid, compositor_account->gid) != 0) {
      started = std::unexpected("cannot give the runtime folder to its user");
      return;
    }
    if (user && chown((folder_ / "home").c_str(), user->uid, user->gid) != 0) {
      started = std::unexpected("cannot give the home to its user");
      return;
    }
    socket_ = runtime_ / "sway-ipc.sock";
    const auto config = folder_ / "config";
    // A window that asks with a valid token is focused; the default would
    // only mark it urgent.
    std::ofstream(config) << "xwayland disable\n"
                             "focus_on_window_activation focus\n"
                             "output HEADLESS-1 resolution 1280x1024\n";
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    sway_ = std::make_unique<BackgroundProcess>(
        run_as(compositor_account, {SWAY, "--debug", "--config", config.string()}),
        BackgroundProcess::Options{{{"WLR_BACKENDS", "headless"},
                                    {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                    {"WLR_RENDERER", "pixman"},
                                    {"XDG_RUNTIME_DIR", runtime_.string()},
                                    {"SWAYSOCK", socket_.string()},
                                    {"HOME", runtime_.string()},
                                    {"DISPLAY", ""},
                                    {"WAYLAND_DISPLAY", ""}},
                                   (folder_ / "sway.log").string()});
    const auto answers = wait_for(
        [&] {
          for (const auto& entry : fs::directory_iterator(runtime_)) {
            const auto file = entry.path().filename().string();
            if (file.starts_with("wayland-") && !file.ends_with(".lock")) display_ = file;
          }
          return !display_.empty() && !tree().is_discarded();
        },
        15s, [&] { return "sway's log:\n" + log(); });
    if (!answers) {
      started = std::unexpected(answers.message());
      return;
    }
    started = {};
  }

  ~Compositor() {
    sway_.reset();
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  std::expected<void, std::string> started;

  const fs::path& runtime() const { return runtime_; }
  std::string file(const std::string& name) const { return (folder_ / name).string(); }

  // What a client of this compositor runs with: its display and no other, and
  // a home of its own.
  std::map<std::string, std::string> client_env() const {
    const auto home = folder_ / "home";
    std::map<std::string, std::string> env = {{"WAYLAND_DISPLAY", display_},
                                              {"XDG_RUNTIME_DIR", runtime_.string()},
                                              {"GDK_BACKEND", "wayland"},
                                              {"DISPLAY", ""},
                                              {"HOME", home.string()},
                                              {"XDG_CONFIG_HOME", (home / "config").string()},
                                              {"XDG_DATA_HOME", (home / "data").string()},
                                              {"XDG_CACHE_HOME", (home / "cache").string()},
                                              {"XDG_ACTIVATION_TOKEN", ""},
                                              {"DESKTOP_STARTUP_ID", ""}};
    // A user's session: no bus of the test's, and the engine's sandbox on.
    if (user_) {
      env["DBUS_SESSION_BUS_ADDRESS"] = "";
      env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "";
    }
    return env;
  }

  // `argv` run in this compositor's session.
  std::vector<std::string> in_session(std::vector<std::string> argv) const {
    return run_as(user_, std::move(argv));
  }

  // The tree sway's IPC gives; discarded when it does not answer.
  nlohmann::json tree() const {
    return nlohmann::json::parse(
        output_of(std::string(SWAYMSG) + " -s '" + socket_.string() + "' -t get_tree 2>/dev/null"),
        nullptr, false);
  }

  std::vector<View> views() const {
    std::vector<View> out;
    if (const auto t = tree(); !t.is_discarded()) collect_views(t, out);
    return out;
  }

  std::optional<View> focused() const {
    for (const auto& v : views())
      if (v.focused) return v;
    return std::nullopt;
  }

  std::string log() const { return read_all(folder_ / "sway.log"); }

  // Its log's lines about activation, from byte `from` on.
  std::string activation_log(std::size_t from = 0) const {
    std::istringstream lines(log().substr(std::min(from, log().size())));
    std::string out, line;
    while (std::getline(lines, line))
      if (line.find("activation") != std::string::npos) out += "    " + line + "\n";
    return out.empty() ? "    (no line about activation)\n" : out;
  }

  std::size_t refusals() const {
    const auto text = log();
    std::size_t count = 0;
    for (auto at = text.find(REFUSED); at != std::string::npos; at = text.find(REFUSED, at + 1))
      ++count;
    return count;
  }

 private:
  fs::path folder_;
  fs::path runtime_;
  fs::path socket_;
  std::string display_;
  std::optional<Account> user_;
  std::unique_ptr<BackgroundProcess> sway_;
};

// Processes still running with `runtime` as their runtime folder: what a test
// of this compositor started (its clients, their children) and left behind.
std::vector<pid_t> processes_of(const fs::path& runtime) {
  const std::string needle = "XDG_RUNTIME_DIR=" + runtime.string() + std::string(1, '\0');
  std::vector<pid_t> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (read_all(entry.path() / "environ").find(needle) != std::string::npos)
      out.push_back(std::stoi(name));
  }
  return out;
}

// Ends a running copy with SIGTERM on every way out of the block.
struct Ending {
  pid_t pid;
  ~Ending() { kill(pid, SIGTERM); }
};

struct Row {
  const char* name;
  const char* how;  // how the launcher passes the launch's identity (support/launcher.cpp)
  bool focus_moves;
  bool as_user = false;  // a session of a user's own, with the engine's sandbox on
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row rows[] = {
    {"token as GLib passes it", "glib", true},
    {"token in XDG_ACTIVATION_TOKEN", "token", true},
    {"no token", "none", false},
    {"a token the compositor never gave", "unknown", false},
    {"a user's sandboxed copy, token as GLib passes it", "glib", true, true},
    {"a user's sandboxed copy, no token", "none", false, true},
};

class WaylandActivation : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    for (const char* tool : {SWAY, SWAYMSG, WTYPE}) {
      if (fs::exists(tool)) continue;
      // The test profile of scripts/install-deps.sh installs them: on CI a
      // missing one is a fault.
      if (std::getenv("CI")) FAIL() << tool << " is missing";
      GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh test installs it)";
    }
    ASSERT_TRUE(standin.listening());
    ASSERT_FALSE(listening_at(ENDPOINT)) << "a copy is already listening at " << ENDPOINT;
    fs::remove(ENDPOINT);
    if (GetParam().as_user) {
      if (geteuid() != 0) GTEST_SKIP() << "needs root to make a user";
      user = std::make_unique<SessionUser>();
      ASSERT_TRUE(user->account) << "could not make the test user";
    }
    compositor = std::make_unique<Compositor>(user ? user->account : std::nullopt);
    ASSERT_TRUE(compositor->started) << compositor->started.error();
  }

  void TearDown() override {
    if (!compositor) return;
    const auto runtime = compositor->runtime();
    compositor.reset();
    fs::remove(ENDPOINT);
    std::vector<pid_t> left;
    EXPECT_TRUE(wait_for([&] { return (left = processes_of(runtime)).empty(); }, 10s,
                         [&] {
                           std::string pids;
                           for (const pid_t pid : left) pids += " " + std::to_string(pid);
                           return "still running:" + pids;
                         }));
    user.reset();
  }

  StandIn standin{{LIVE_PORT}};
  std::unique_ptr<SessionUser> user;
  std::unique_ptr<Compositor> compositor;
};

TEST_P(WaylandActivation, LaterLaunchTakesTheFocusOnlyWithItsToken) {
  const auto& row = GetParam();
  const auto env = compositor->client_env();
  pid_t second = 0;
  std::string identity;
  std::optional<int> second_status;
  bool second_window = false;
  const auto first = run_process(
      compositor->in_session({QV_APP_BINARY}), env,
      [&](pid_t app) {
        const Ending ending{app};
        const auto is_app = [&](const View& v) { return v.pid == app && v.app_id == APP_ID; };
        ASSERT_TRUE(wait_for(
            [&] { return std::ranges::any_of(compositor->views(), is_app); }, 30s,
            [&] { return "waiting for " + APP_ID + ": " + describe(compositor->views()); }));

        // A user's copy runs the engine's processes inside its sandbox.
        if (row.as_user) {
          EXPECT_TRUE(wait_for(
              [&] {
                return std::ranges::any_of(processes_of(compositor->runtime()), [](pid_t pid) {
                  return read_all("/proc/" + std::to_string(pid) + "/comm") == "bwrap\n";
                });
              },
              15s, [] { return "no process of the session runs in the engine's sandbox"; }));
        }

        // The launcher's window is mapped and, being new, takes the focus.
        BackgroundProcess launcher(
            compositor->in_session({QV_TEST_LAUNCHER, row.how, QV_APP_BINARY}),
            {env, compositor->file("launcher.log")});
        ASSERT_EQ(launcher.read_line(20s), "ready");
        const auto on_launcher = [&] {
          const auto f = compositor->focused();
          return f && f->pid == launcher.pid();
        };
        ASSERT_TRUE(wait_for(on_launcher, 10s, [&] { return describe(compositor->views()); }));

        // A keyboard that stays for the whole case: a client binds its keyboard
        // only once the seat has one, and a key sent by a keyboard made just
        // for it can come before that.
        BackgroundProcess keyboard(compositor->in_session({WTYPE, "-s", "600000"}),
                                   {env, compositor->file("keyboard.log")});
        const auto log_from = compositor->log().size();
        const auto refusals_before = compositor->refusals();
        std::string said;
        ASSERT_TRUE(wait_for(
            [&] {
              run_process(compositor->in_session({WTYPE, "-k", "x"}), env, {}, 5s);
              said = launcher.read_line(1s);
              return !said.empty();
            },
            15s, [&] { return "the launcher heard no key"; }));
        std::istringstream words(said);
        std::string word;
        words >> word >> second >> identity;
        ASSERT_EQ(word, "launched") << said;
        ASSERT_GT(second, 0) << said;

        // The later launch hands over and ends, with no window of its own.
        ASSERT_TRUE(wait_for(
            [&] {
              for (const auto& v : compositor->views()) second_window |= v.pid == second;
              const auto line = launcher.read_line(20ms);
              if (line.starts_with("exited ")) second_status = std::stoi(line.substr(7));
              return second_status.has_value();
            },
            20s, [&] { return "the later launch (pid " + std::to_string(second) + ") runs"; },
            10ms));

        const auto seen = [&] {
          return "windows: " + describe(compositor->views()) + "\n  sway on activation:\n" +
                 compositor->activation_log(log_from) + "  the launcher's log:\n" +
                 read_all(compositor->file("launcher.log"));
        };
        if (row.focus_moves) {
          EXPECT_TRUE(wait_for(
              [&] {
                const auto f = compositor->focused();
                return f && is_app(*f);
              },
              10s, seen));
        } else {
          // The running copy asked for its window and was refused: only then
          // is a focus still on the launcher the answer.
          EXPECT_TRUE(
              wait_for([&] { return compositor->refusals() > refusals_before; }, 10s, seen));
          std::this_thread::sleep_for(500ms);
          EXPECT_TRUE(on_launcher()) << seen();
        }
      },
      90s);
  EXPECT_EQ(first.exit_status, 0) << first.standard_error;
  EXPECT_EQ(second_status, 0);
  EXPECT_FALSE(second_window);
  // A launch meant to carry a token carried one the compositor made.
  if (row.focus_moves) {
    EXPECT_FALSE(identity.empty() || identity == "-") << identity;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, WaylandActivation, ::testing::ValuesIn(rows), test::RowName{});

}  // namespace
