// The single-instance endpoint with real sockets and real processes, in a
// directory of the test's own: it never reaches a copy of the app.
#include "platform/linux/instance_endpoint.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "facilities/launch_notification.hpp"
#include "row_name.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using shell::os_linux::Claim;
using shell::os_linux::ClaimKind;
using shell::os_linux::Endpoint;
using shell::os_linux::Fd;

// The facility's own limits.
Claim claim_endpoint(const Endpoint& endpoint, std::string_view notification) {
  // Both limits are filled in here, so a test passes only the endpoint and the bytes. Tests that
  // need the numbers themselves, such as the oversized client below, read the same two constants.
  return shell::os_linux::claim_endpoint(
      endpoint, notification,
      {shell::detail::NOTIFICATION_CAP, shell::detail::NOTIFICATION_DEADLINE});
}

// Used as user id and as group id. Switching to it, or giving a file to it, needs root, so the
// tests that do so skip themselves for an ordinary user.
constexpr uid_t NOBODY = 65534;

// What a listener received, in order.
struct Inbox {
  // Guards messages: the receiver runs while the test thread waits or takes a copy.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> messages;

  auto receiver() {
    return [this](std::string bytes) {
      std::lock_guard guard(lock);
      messages.push_back(std::move(bytes));
      changed.notify_all();
      return true;
    };
  }
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, timeout, [&] { return messages.size() >= count; });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard guard(lock);
    return messages;
  }
};

Fd unix_socket() { return Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// The struct starts zeroed and at most all but the last byte of sun_path is copied, so the path
// always ends in a zero. A longer path would be cut to that length.
sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A socket bound at `path` and, if asked, listening.
Fd bound_socket(const std::string& path, bool listening) {
  // An empty Fd stands for failure at any step, so callers test the result before using it. The
  // caller owns the descriptor, but not the file: closing the socket leaves its name in the
  // directory.
  Fd fd = unix_socket();
  const auto address = address_of(path);
  // bind creates the socket file and fails when the name is already taken. Tests that loop over
  // rows therefore clear the path before the next round.
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Fd();
  if (listening && listen(fd.get(), 8) != 0) return Fd();
  return fd;
}

// Left behind by a copy that was killed: the file exists, nobody listens.
bool make_stale_socket(const std::string& path) {
  // The temporary Fd closes when this statement ends, and the file stays, because closing a Unix
  // socket does not unlink its name.
  return static_cast<bool>(bound_socket(path, false));
}

// On a listening socket this succeeds as soon as there is room in the backlog, before anyone
// accepts. An empty Fd means the connection was refused or not permitted.
Fd connect_to(const std::string& path) {
  Fd fd = unix_socket();
  const auto address = address_of(path);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return Fd();
  return fd;
}

// Runs `body` in a child process as user `uid` (when not the current one) and
// gives its exit status.
int in_child(uid_t uid, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group. Status 99 keeps a failed switch apart from the codes that `body` returns.
    if (uid != geteuid() && (setgid(NOBODY) != 0 || setuid(uid) != 0)) _exit(99);
    // _exit ends the child here without running exit handlers or flushing output buffers copied
    // from the test process.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1, which no expected value in these
  // tests matches.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The framework builds a new fixture object for each test, so no test sees a socket file left by
// another one.
class InstanceEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-endpoint-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why it gets a writable string and
    // why `directory` is set afterwards. The new directory is open to its owner only.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
    endpoint = {directory, "app_si.sock"};
  }
  // Takes whatever the test left behind, sockets and links included; a link is deleted, not
  // followed.
  void TearDown() override { std::filesystem::remove_all(directory); }

  std::string path() const { return endpoint.path(); }

  // Lets another user reach the directory, as /tmp does.
  void open_directory_to_everyone() { chmod(directory.c_str(), 01777); }

  std::string directory;
  // Names a socket file inside `directory`; the claims and the raw sockets of the tests meet at
  // its path.
  Endpoint endpoint;
};

TEST_F(InstanceEndpoint, FirstListensLaterOnesHandOverInOrder) {
  auto first = claim_endpoint(endpoint, "first");
  // Later lines use first.listener, so the test stops here if the claim did not end in listening.
  ASSERT_EQ(first.kind, ClaimKind::listening) << first.reason;
  struct stat st {};
  // lstat looks at the name itself. A link to a socket would pass with stat, but fails the socket
  // check here.
  ASSERT_EQ(lstat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "reachable by its owner only";
  EXPECT_EQ(st.st_uid, geteuid());

  // Launches made before the listener accepts wait in the backlog.
  EXPECT_EQ(claim_endpoint(endpoint, "/d\0\0app\0one"s).kind, ClaimKind::handed_over);
  // The claim above was already reported as handed over, although nobody has accepted it yet. Its
  // message must still be the first one in the inbox.
  Inbox inbox;
  first.listener->start(inbox.receiver());
  // The s suffix keeps the zero bytes: this literal is 11 bytes long, while a plain C string would
  // end after "/d".
  EXPECT_EQ(claim_endpoint(endpoint, "/d\0\0app\0two"s).kind, ClaimKind::handed_over);
  EXPECT_EQ(claim_endpoint(endpoint, "/d\0\0app\0three"s).kind, ClaimKind::handed_over);
  ASSERT_TRUE(inbox.wait_for(3));
  EXPECT_EQ(inbox.snapshot(),
            (std::vector{"/d\0\0app\0one"s, "/d\0\0app\0two"s, "/d\0\0app\0three"s}));

  first.listener->stop();
  // symlink_status does not follow links, so even a dangling link at the path would count as
  // existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path())))
      << "the endpoint file is removed when the running copy ends";
  // With the name free again, a new claim becomes the listener instead of finding a leftover.
  EXPECT_EQ(claim_endpoint(endpoint, "next").kind, ClaimKind::listening);
}

TEST_F(InstanceEndpoint, StaleSocketOfThisUserIsReplaced) {
  ASSERT_TRUE(make_stale_socket(path()));
  auto claim = claim_endpoint(endpoint, "x");
  ASSERT_EQ(claim.kind, ClaimKind::listening) << claim.reason;
  Inbox inbox;
  claim.listener->start(inbox.receiver());
  // Shows that the new listener can be reached at the old path, and not merely that the claim
  // reported success.
  EXPECT_EQ(claim_endpoint(endpoint, "hello").kind, ClaimKind::handed_over);
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.snapshot(), std::vector{"hello"s});
}

// Anything at the endpoint that is not a socket of this user stays as it is,
// nothing is written through it, and the copy runs without listening.
struct ForeignEndpointRow {
  const char* name;
  std::function<void(const std::string& path, const std::string& elsewhere)> make;
};

const ForeignEndpointRow foreign_endpoint_rows[] = {
    {"symlink to a listener of this user",
     [](const std::string& path, const std::string& elsewhere) {
       symlink(elsewhere.c_str(), path.c_str());
     }},
    {"symlink to nothing",
     [](const std::string& path, const std::string& elsewhere) {
       symlink((elsewhere + ".missing").c_str(), path.c_str());
     }},
    {"regular file",
     [](const std::string& path, const std::string&) {
       close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
     }},
    {"directory", [](const std::string& path, const std::string&) { mkdir(path.c_str(), 0700); }},
};

class ForeignEndpoint : public InstanceEndpoint,
                        public ::testing::WithParamInterface<ForeignEndpointRow> {};

TEST_P(ForeignEndpoint, IsLeftAloneAndNotWrittenThrough) {
  const auto& row = GetParam();
  const std::string elsewhere = directory + "/elsewhere.sock";
  Fd target = bound_socket(elsewhere, true);
  ASSERT_TRUE(target) << row.name;
  row.make(path(), elsewhere);
  struct stat before {};
  ASSERT_EQ(lstat(path().c_str(), &before), 0) << row.name;

  const auto claim = claim_endpoint(endpoint, "secret");
  EXPECT_EQ(claim.kind, ClaimKind::not_listening) << row.name;
  struct stat after {};
  ASSERT_EQ(lstat(path().c_str(), &after), 0) << row.name;
  EXPECT_EQ(after.st_ino, before.st_ino) << row.name;
  EXPECT_EQ(after.st_mode, before.st_mode) << row.name;
  pollfd pending{target.get(), POLLIN, 0};
  EXPECT_EQ(poll(&pending, 1, 0), 0) << row.name << ": connected through the link";
  EXPECT_FALSE(std::filesystem::exists(elsewhere + ".missing")) << row.name;

  std::filesystem::remove_all(path());
  std::filesystem::remove(elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Rows, ForeignEndpoint, ::testing::ValuesIn(foreign_endpoint_rows),
                         test::RowName{});

class AnotherUsersSocketFile : public InstanceEndpoint,
                               public ::testing::WithParamInterface<bool> {};

TEST_P(AnotherUsersSocketFile, IsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  const bool live = GetParam();
  Fd other = bound_socket(path(), live);
  ASSERT_TRUE(other);
  ASSERT_EQ(lchown(path().c_str(), NOBODY, NOBODY), 0);
  const auto claim = claim_endpoint(endpoint, "secret");
  EXPECT_EQ(claim.kind, ClaimKind::not_listening);
  struct stat st {};
  ASSERT_EQ(lstat(path().c_str(), &st), 0) << "another user's file was removed";
  EXPECT_EQ(st.st_uid, NOBODY);
  if (live) {
    pollfd pending{other.get(), POLLIN, 0};
    EXPECT_EQ(poll(&pending, 1, 0), 0) << "connected to another user's endpoint";
  }
  other.reset();
  unlink(path().c_str());
}

INSTANTIATE_TEST_SUITE_P(Rows, AnotherUsersSocketFile, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "listening" : "stale"; });

// A file of this user, but the process listening on it is another user's: the
// starting copy connects, sees the peer, and writes nothing.
TEST_F(InstanceEndpoint, ListenerOfAnotherUserGetsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // Two pipes join parent and child: `go` tells the parent that the child is listening, and
  // `report` brings back how many bytes the child read.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // Bound as root, so the file is root's; listening as nobody.
    Fd server = bound_socket(path(), false);
    // The order matters. Binding comes before the switch so that the file is root's, the group
    // changes while that is still permitted, and listen comes last because Linux records the
    // listener's credentials for its peers at that call.
    if (!server || setgid(NOBODY) != 0 || setuid(NOBODY) != 0 || listen(server.get(), 4) != 0)
      _exit(1);
    char byte = 1;
    (void)!write(go[1], &byte, 1);
    // Blocks until the claim connects. The read loop after it ends when the claim closes its side,
    // so a total of 0 means it connected and left without writing.
    Fd client(accept(server.get(), nullptr, nullptr));
    char buffer[256];
    ssize_t total = 0, n;
    while ((n = read(client.get(), buffer, sizeof buffer)) > 0) total += n;
    (void)!write(report[1], &total, sizeof total);
    _exit(0);
  }
  // Without these closes the parent would hold the write ends itself, and its reads would hang,
  // not end, if the child failed early.
  close(report[1]);
  close(go[1]);
  char byte = 0;
  // The claim must wait for this byte. Before listen, the bound file would look like a stale
  // socket, which is a different case.
  ASSERT_EQ(read(go[0], &byte, 1), 1);
  const auto claim = claim_endpoint(endpoint, "secret");
  EXPECT_EQ(claim.kind, ClaimKind::not_listening);
  // Starts at -1 so that a report that never came is not mistaken for 0 bytes received.
  ssize_t received = -1;
  EXPECT_EQ(read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
  EXPECT_EQ(received, 0) << "bytes were written to another user's listener";
  int status = 0;
  waitpid(pid, &status, 0);
  close(report[0]);
  close(go[0]);
  // The child has ended by now, but its socket file stays unless somebody unlinks it, so a missing
  // file would point to the claim.
  struct stat st {};
  EXPECT_EQ(lstat(path().c_str(), &st), 0) << "a live endpoint was removed";
}

TEST_F(InstanceEndpoint, PeersOfAnotherUserAreDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // Needed for the first attempt to mean anything: in a directory closed to others, the connection
  // would fail there, and the socket's own mode would never be tested.
  open_directory_to_everyone();
  auto claim = claim_endpoint(endpoint, "x");
  ASSERT_EQ(claim.kind, ClaimKind::listening) << claim.reason;
  Inbox inbox;
  claim.listener->start(inbox.receiver());
  const std::string endpoint_path = path();
  const auto connect_and_write = [&] {
    Fd fd = connect_to(endpoint_path);
    // 13 reports a permission error, 1 any other failure to connect. Both differ from the 99 of a
    // failed user switch.
    if (!fd) return errno == EACCES ? 13 : 1;
    // The listener may already have dropped it: the write's outcome is no sign.
    const std::string message = "/tmp\0\0/bin/app\0from-nobody"s;
    (void)send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL);
    // MSG_NOSIGNAL turns a write to a dropped connection into an error instead of a signal that
    // would kill the child. Having connected is what counts, so the result is 0 even if the send
    // failed.
    return 0;
  };
  // The socket's mode keeps another user out...
  EXPECT_EQ(in_child(NOBODY, connect_and_write), 13);
  // ...and should it be opened up, the listener still drops the connection unread.
  ASSERT_EQ(chmod(path().c_str(), 0666), 0);
  // This connection is made before the claim for "mine", so a wrongly accepted message would
  // normally stand in front of it.
  EXPECT_EQ(in_child(NOBODY, connect_and_write), 0);
  EXPECT_EQ(claim_endpoint(endpoint, "mine").kind, ClaimKind::handed_over);
  ASSERT_TRUE(inbox.wait_for(1));
  // An absence cannot be waited for; the pause gives an unwanted message time to arrive before the
  // inbox is compared.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(inbox.snapshot(), std::vector{"mine"s});
}

// A client that never closes, or sends more than a launch can hold, is skipped
// and the launches after it still arrive.
TEST_F(InstanceEndpoint, SlowOrOversizedClientsDoNotBlockLaterLaunches) {
  auto claim = claim_endpoint(endpoint, "x");
  ASSERT_EQ(claim.kind, ClaimKind::listening) << claim.reason;
  Inbox inbox;
  claim.listener->start(inbox.receiver());

  // Stays open until the test ends. It has sent the beginning of a launch but never signals its
  // end.
  Fd never_closes = connect_to(path());
  ASSERT_TRUE(never_closes);
  ASSERT_EQ(write(never_closes.get(), "/d\0\0", 4), 4);
  // Runs on its own thread because send can block once the socket buffer is full.
  std::thread oversized([path = path()] {
    Fd fd = connect_to(path);
    const std::string chunk(1 << 20, 'a');
    // Sends 1 MiB pieces until more than the cap has gone out, and stops early when the listener
    // drops the connection. If connecting failed, nothing is sent.
    for (std::size_t sent = 0; fd && sent <= shell::detail::NOTIFICATION_CAP;) {
      const ssize_t n = send(fd.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(claim_endpoint(endpoint, "after").kind, ClaimKind::handed_over);
  // Waits longer than the limit checked next, so a message that is late but not lost is reported
  // as too slow.
  ASSERT_TRUE(inbox.wait_for(1, shell::detail::NOTIFICATION_DEADLINE * 3));
  // Two deadlines leave room for one full deadline spent on the client that never closes, plus a
  // margin.
  EXPECT_LT(std::chrono::steady_clock::now() - started, shell::detail::NOTIFICATION_DEADLINE * 2);
  // Joined before the final comparison, so the oversized client has finished sending by then.
  oversized.join();
  EXPECT_EQ(inbox.snapshot(), std::vector{"after"s});
}

// Copies started at the same moment: exactly one listens, every other hands
// its launch to it; none is lost.
class SimultaneousStarts : public InstanceEndpoint, public ::testing::WithParamInterface<bool> {};

TEST_P(SimultaneousStarts, LeaveExactlyOneListener) {
  constexpr int COPIES = 6;
  const bool stale = GetParam();
  if (stale) {
    ASSERT_TRUE(make_stale_socket(path()));
  }
  int go[2], report[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(report), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < COPIES; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char byte;
      (void)!read(go[0], &byte, 1);  // released together when the parent closes it
      const std::string message = "copy-" + std::to_string(i);
      auto claim = claim_endpoint(endpoint, message);
      if (claim.kind == ClaimKind::handed_over) _exit(0);
      if (claim.kind == ClaimKind::not_listening) _exit(20);
      Inbox inbox;
      claim.listener->start(inbox.receiver());
      inbox.wait_for(COPIES - 1, 10s);
      claim.listener->stop();
      for (const auto& m : inbox.snapshot())
        (void)!write(report[1], (m + "\n").data(), m.size() + 1);
      _exit(10);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(report[1]);
  close(go[1]);
  std::map<int, int> ends;
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ++ends[WIFEXITED(status) ? WEXITSTATUS(status) : -1];
  }
  std::string received;
  char buffer[256];
  ssize_t n;
  while ((n = read(report[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  close(report[0]);
  EXPECT_EQ(ends, (std::map<int, int>{{0, COPIES - 1}, {10, 1}}));
  EXPECT_EQ(std::count(received.begin(), received.end(), '\n'), COPIES - 1) << received;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path())));
}

INSTANTIATE_TEST_SUITE_P(Rows, SimultaneousStarts, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? "over_a_stale_socket" : "in_an_empty_directory";
                         });

// The entry's side: it hands over to a listener of this user and does nothing
// else. Whatever else is at the endpoint stays exactly as it was, for the full
// start's own claim to judge, and nothing reaches a listener through a link.
struct HandOverRow {
  const char* name;
  ClaimKind outcome;
  std::function<Fd(const std::string& path, const std::string& elsewhere)> make;
  bool listener_answers = false;  // as a copy that takes the message does
};

const HandOverRow hand_over_rows[] = {
    {"a listener of this user", ClaimKind::handed_over,
     [](const std::string& path, const std::string&) { return bound_socket(path, true); }, true},
    // An older copy reads a message it cannot read to its end, skips it and closes.
    {"a listener that does not take it", ClaimKind::refused,
     [](const std::string& path, const std::string&) { return bound_socket(path, true); }, false},
    {"nothing", ClaimKind::not_listening,
     [](const std::string&, const std::string&) { return Fd(); }},
    {"a stale socket", ClaimKind::not_listening,
     [](const std::string& path, const std::string&) { return bound_socket(path, false); }},
    {"a symlink to a listener", ClaimKind::not_listening,
     [](const std::string& path, const std::string& elsewhere) {
       symlink(elsewhere.c_str(), path.c_str());
       return Fd();
     }},
    {"a regular file", ClaimKind::not_listening,
     [](const std::string& path, const std::string&) {
       close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
       return Fd();
     }},
};

class HandOver : public InstanceEndpoint, public ::testing::WithParamInterface<HandOverRow> {};

TEST_P(HandOver, ChangesNothingAtTheEndpoint) {
  const auto& row = GetParam();
  const std::string elsewhere = directory + "/elsewhere.sock";
  Fd target = bound_socket(elsewhere, true);
  ASSERT_TRUE(target);
  Fd at_endpoint = row.make(path(), elsewhere);
  struct stat before {};
  const bool existed = lstat(path().c_str(), &before) == 0;

  // The listener's side, as a copy's: read to the end, then answer or not.
  std::optional<std::string> received;
  std::thread listener;
  if (row.outcome != ClaimKind::not_listening)
    listener = std::thread([&] {
      Fd connection(accept(at_endpoint.get(), nullptr, nullptr));
      if (!connection) return;
      received = shell::os_linux::read_connection(connection.get(), -1, 1024, 2s);
      if (row.listener_answers) (void)!write(connection.get(), "y", 1);
    });
  EXPECT_EQ(shell::os_linux::hand_over_endpoint(endpoint, "/d\0\0app\0x"s), row.outcome);
  if (listener.joinable()) listener.join();
  struct stat after {};
  const bool exists = lstat(path().c_str(), &after) == 0;
  EXPECT_EQ(exists, existed) << "the endpoint was created or removed";
  if (existed && exists) {
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  if (row.outcome != ClaimKind::not_listening) {
    EXPECT_EQ(received, "/d\0\0app\0x"s);
  }
  pollfd pending{target.get(), POLLIN, 0};
  EXPECT_EQ(poll(&pending, 1, 0), 0) << "connected through the link";

  std::filesystem::remove_all(path());
  std::filesystem::remove(elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Rows, HandOver, ::testing::ValuesIn(hand_over_rows), test::RowName{});

// A copy that ends removes its own socket only, never one that took its place.
TEST_F(InstanceEndpoint, StopLeavesAnotherCopysSocket) {
  auto claim = claim_endpoint(endpoint, "x");
  ASSERT_EQ(claim.kind, ClaimKind::listening) << claim.reason;
  // Takes the name away while the first copy still listens, so that another socket can be bound at
  // the same path.
  ASSERT_EQ(unlink(path().c_str()), 0);
  Fd other = bound_socket(path(), true);
  ASSERT_TRUE(other);
  claim.listener->stop();
  // The path now names the other socket. Removing by name alone would delete it and cut that copy
  // off from later launches.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path())));
}

}  // namespace

namespace {

// Where a user's endpoint folder is: the session's runtime folder when it is
// the user's alone, else a folder the program makes for the user in the
// shared place, and nothing that someone else made, can reach or links to.
struct UserFolderRow {
  const char* name;
  bool needs_root;
  // Prepares `shared` (world-writable, sticky) and `runtime` (a fresh path);
  // gives the runtime folder to report, or null for none.
  std::function<const char*(const std::string& shared, const std::string& runtime)> make;
  bool make_folder;
  // "runtime", "shared" (the user's folder in it), or "" for a refusal.
  std::string chosen;
  std::string refusal = {};  // part of the reason
};

std::string user_folder_in(const std::string& shared) {
  return shared + "/app_si-" + std::to_string(geteuid());
}

const UserFolderRow user_folder_rows[] = {
    {"the runtime folder", false,
     [](const std::string&, const std::string& runtime) {
       mkdir(runtime.c_str(), 0700);
       return runtime.c_str();
     },
     true, "runtime"},
    {"no runtime folder: one made in the shared place", false,
     [](const std::string&, const std::string&) { return static_cast<const char*>(nullptr); }, true,
     "shared"},
    {"a runtime folder others can reach is passed over", false,
     [](const std::string&, const std::string& runtime) {
       mkdir(runtime.c_str(), 0700);
       chmod(runtime.c_str(), 0755);
       return runtime.c_str();
     },
     true, "shared"},
    {"a relative runtime folder is passed over", false,
     [](const std::string&, const std::string&) { return "relative/run"; }, true, "shared"},
    {"a runtime folder that is a link is passed over", false,
     [](const std::string& shared, const std::string& runtime) {
       mkdir((shared + "/real").c_str(), 0700);
       symlink((shared + "/real").c_str(), runtime.c_str());
       return runtime.c_str();
     },
     true, "shared"},
    {"the user's folder already made", false,
     [](const std::string& shared, const std::string&) {
       mkdir(user_folder_in(shared).c_str(), 0700);
       return static_cast<const char*>(nullptr);
     },
     true, "shared"},
    {"not made when only looked for", false,
     [](const std::string&, const std::string&) { return static_cast<const char*>(nullptr); },
     false, "", "open"},
    {"a folder others can reach", false,
     [](const std::string& shared, const std::string&) {
       mkdir(user_folder_in(shared).c_str(), 0700);
       chmod(user_folder_in(shared).c_str(), 0770);
       return static_cast<const char*>(nullptr);
     },
     true, "", "other users can reach it"},
    {"a link to a folder of the user's", false,
     [](const std::string& shared, const std::string&) {
       mkdir((shared + "/mine").c_str(), 0700);
       symlink((shared + "/mine").c_str(), user_folder_in(shared).c_str());
       return static_cast<const char*>(nullptr);
     },
     true, "", "symbolic link"},
    {"a file", false,
     [](const std::string& shared, const std::string&) {
       close(open(user_folder_in(shared).c_str(), O_CREAT | O_WRONLY, 0600));
       return static_cast<const char*>(nullptr);
     },
     true, "", "open"},
    // Another user made it first, to stand in this user's way: it is refused,
    // never used or changed.
    {"another user's folder of that name", true,
     [](const std::string& shared, const std::string&) {
       mkdir(user_folder_in(shared).c_str(), 0700);
       lchown(user_folder_in(shared).c_str(), NOBODY, NOBODY);
       return static_cast<const char*>(nullptr);
     },
     true, "", "belongs to another user"},
};

class UserFolder : public InstanceEndpoint, public ::testing::WithParamInterface<UserFolderRow> {};

TEST_P(UserFolder, IsTheUsersOwn) {
  const auto& row = GetParam();
  if (row.needs_root && geteuid() != 0) GTEST_SKIP() << "needs root to make another user's folder";
  open_directory_to_everyone();
  const std::string runtime = directory + "/run";
  const char* reported = row.make(directory, runtime);
  struct stat before {};
  const bool existed = lstat(user_folder_in(directory).c_str(), &before) == 0;
  const auto folder =
      shell::os_linux::user_folder({directory, reported}, "app_si.sock", row.make_folder);
  if (row.chosen.empty()) {
    ASSERT_FALSE(folder.has_value()) << *folder;
    EXPECT_NE(folder.error().find(row.refusal), std::string::npos) << folder.error();
    struct stat after {};
    EXPECT_EQ(lstat(user_folder_in(directory).c_str(), &after) == 0, existed);
    if (existed) {
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
    }
    return;
  }
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(*folder, row.chosen == "runtime" ? runtime : user_folder_in(directory));
  struct stat st {};
  ASSERT_EQ(lstat(folder->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
}

INSTANTIATE_TEST_SUITE_P(Rows, UserFolder, ::testing::ValuesIn(user_folder_rows), test::RowName{});

}  // namespace
