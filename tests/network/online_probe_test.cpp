#include "online_probe.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <set>

#include "app_context.hpp"
#include "loopback.hpp"
#include "runtime/http_probe.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int PLAIN_PORT = 47846;
constexpr int SILENT_PORT = 47848;  // accepts connections and never answers
constexpr int CLOSED_PORT = 47849;  // nothing listens
const std::string LIVE = "https://127.0.0.1:" + std::to_string(LIVE_PORT);
const std::string PLAIN = "http://127.0.0.1:" + std::to_string(PLAIN_PORT);

struct Probed {
  std::optional<bool> online;  // nothing: no answer within 10 s
  std::chrono::milliseconds took{};
};

shell::Task probe_task(std::string url, std::promise<bool>* done) {
  done->set_value(co_await qv::is_online(url));
}

Probed probe(const std::string& url) {
  std::promise<bool> done;
  auto answer = done.get_future();
  const auto start = Clock::now();
  shell::spawn(probe_task(url, &done));
  if (answer.wait_for(10s) != std::future_status::ready) {
    // The task still holds `done`: keep it alive rather than crash later.
    new std::future<bool>(std::move(answer));
    return {};
  }
  return {answer.get(),
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
}

// A listening socket whose connections the kernel completes and nobody serves.
class SilentServer {
 public:
  explicit SilentServer(int port) : fd_(listen_on_loopback(port)) {}
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The probe trusts what the application's web views trust; here no web view
// exists, so hand it the build's trust as the run call would.
class OnlineProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto context = qv::produce_app_context();
    ASSERT_TRUE(context.has_value());
    shell::detail::http::set_web_trust(context->extra_trust);
  }

  StandIn standin{{LIVE_PORT}, {PLAIN_PORT}};
  SilentServer silent{SILENT_PORT};
};

StandIn::Reply status(int code) { return {code, 0, "", false}; }
StandIn::Reply redirect(std::string to, int code = 302, int delay_ms = 0) {
  return {code, delay_ms, std::move(to), false};
}
// /hop1 -> /hop2 -> ... -> /hop<n> -> /  (n redirects), each hop answering after delay_ms.
void chain(StandIn& s, int redirects, int delay_ms = 0) {
  for (int i = 1; i <= redirects; ++i)
    s.route("/hop" + std::to_string(i),
            redirect(i < redirects ? "/hop" + std::to_string(i + 1) : "/", 302, delay_ms));
  if (delay_ms) s.route("/", {0, delay_ms, "", false});
}

struct Row {
  const char* name;
  std::string url;
  std::function<void(StandIn&)> arrange;
  bool online;
  std::optional<int> requests = {};                 // how many the stand-in must see
  std::optional<std::pair<int, int>> took_ms = {};  // bounds, where the limit is timed
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const auto none = [](StandIn&) {};

const Row rows[] = {
    // Statuses: 200 to 399 are online, whatever they are.
    {"Status200", LIVE + "/", none, true, 1},
    {"Status399", LIVE + "/", [](StandIn& s) { s.set_reply(status(399)); }, true, 1},
    {"Status400", LIVE + "/", [](StandIn& s) { s.set_reply(status(400)); }, false, 1},
    {"Status404", LIVE + "/missing", none, false, 1},
    {"Status500", LIVE + "/", [](StandIn& s) { s.set_reply(status(500)); }, false, 1},
    {"Status503", LIVE + "/", [](StandIn& s) { s.set_reply(status(503)); }, false, 1},
    {"NotModified304", LIVE + "/", [](StandIn& s) { s.set_reply(status(304)); }, true, 1},
    {"PlainHttp", PLAIN + "/", none, true, 1},
    // Redirects: at most five requests in a chain.
    {"FourRedirects", LIVE + "/hop1", [](StandIn& s) { chain(s, 4); }, true, 5},
    {"FifthRedirectFails", LIVE + "/hop1", [](StandIn& s) { chain(s, 5); }, false, 5},
    {"RedirectToAnErrorFails", LIVE + "/hop1",
     [](StandIn& s) {
       chain(s, 1);
       s.route("/", status(500));
     },
     false, 2},
    {"RedirectWithoutLocationIsAnAnswer", LIVE + "/", [](StandIn& s) { s.set_reply(status(302)); },
     true, 1},
    {"Status300IsNotFollowed", LIVE + "/", [](StandIn& s) { s.set_reply(redirect("/x", 300)); },
     true, 1},
    {"EachFollowedRedirectStatus", LIVE + "/301",
     [](StandIn& s) {
       s.route("/301", redirect("/302", 301));
       s.route("/302", redirect("/303", 302));
       s.route("/303", redirect("/307", 303));
       s.route("/307", redirect("/308", 307));
       s.route("/308", redirect("/", 308));
     },
     false, 5},
    {"RedirectAcrossOrigins", LIVE + "/",
     [](StandIn& s) {
       s.set_reply(redirect(PLAIN + "/a"));
       s.route("/a", status(204));
     },
     true, 2},
    {"RedirectToAnotherSchemeFails", LIVE + "/",
     [](StandIn& s) { s.set_reply(redirect("ftp://127.0.0.1/")); }, false, 1},
    // One time limit for the whole exchange, up to the final head.
    {"HeadWithinTheLimit", LIVE + "/",
     [](StandIn& s) {
       s.set_reply({0, 1200, "", false});
     },
     true, 1},
    {"HeadAfterTheLimit", LIVE + "/",
     [](StandIn& s) {
       s.set_reply({0, 2500, "", false});
     },
     false, 1, std::pair{1900, 2450}},
    {"HopsWithinTheLimit", LIVE + "/hop1", [](StandIn& s) { chain(s, 1, 600); }, true, 2},
    {"HopsAcrossTheLimit", LIVE + "/hop1", [](StandIn& s) { chain(s, 2, 800); }, false, 3,
     std::pair{1900, 2450}},
    {"ServerThatNeverAnswers", "https://127.0.0.1:" + std::to_string(SILENT_PORT) + "/", none,
     false, 0, std::pair{1900, 2450}},
    // The body is never read.
    {"EndlessBody", LIVE + "/",
     [](StandIn& s) {
       s.set_reply({0, 0, "", true});
     },
     true, 1, std::pair{0, 1500}},
    {"EndlessBodyOfAnError", LIVE + "/",
     [](StandIn& s) {
       s.set_reply({404, 0, "", true});
     },
     false, 1, std::pair{0, 1500}},
    // Failures before any request.
    {"ConnectionRefused", "https://127.0.0.1:" + std::to_string(CLOSED_PORT) + "/", none, false, 0},
    {"CertificateNotTrustedForTheHost", "https://localhost:" + std::to_string(LIVE_PORT) + "/",
     none, false, 0},
    {"TlsToAPlainServer", "https://127.0.0.1:" + std::to_string(PLAIN_PORT) + "/", none, false, 0},
    // Text that is not an absolute http or https URL: no traffic at all.
    {"EmptyText", "", none, false, 0},
    {"FileUrl", "file:///etc/hostname", none, false, 0},
    {"DataUrl", "data:text/plain,hi", none, false, 0},
    {"JavascriptUrl", "javascript:fetch('" + LIVE + "/')", none, false, 0},
    {"FtpUrl", "ftp://127.0.0.1:" + std::to_string(LIVE_PORT) + "/", none, false, 0},
    {"RelativeText", "/index.html", none, false, 0},
    {"HostWithoutScheme", "127.0.0.1:" + std::to_string(LIVE_PORT), none, false, 0},
    {"UnparseableHost", "https://exa mple/", none, false, 0},
    // What the URL parser accepts goes out as it serialises it.
    {"UpperCaseSchemeAndSpaces", "  HTTPS://127.0.0.1:" + std::to_string(LIVE_PORT) + "/  ", none,
     true, 1},
};

class ProbeRows : public OnlineProbe, public ::testing::WithParamInterface<Row> {};

TEST_P(ProbeRows, Answers) {
  const Row& row = GetParam();
  ASSERT_TRUE(standin.listening());
  ASSERT_TRUE(silent.ok());
  row.arrange(standin);
  const auto probed = probe(row.url);
  ASSERT_TRUE(probed.online.has_value()) << "no answer within 10 s";
  EXPECT_EQ(*probed.online, row.online);
  if (row.requests) {
    std::string seen;
    for (const auto& r : standin.requests()) seen += r.path + " ";
    EXPECT_EQ(standin.request_count(), *row.requests) << seen;
  }
  if (row.took_ms) {
    EXPECT_GE(probed.took.count(), row.took_ms->first);
    EXPECT_LE(probed.took.count(), row.took_ms->second);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ProbeRows, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

// One GET with no body, "cache-control: no-cache" the only header the
// program adds to the client's own (which sends neither cookies nor a
// user agent), on every hop.
TEST_F(OnlineProbe, RequestCarriesOnlyNoCacheBesideTheClientDefaults) {
  ASSERT_TRUE(standin.listening());
  chain(standin, 1);
  ASSERT_EQ(probe(LIVE + "/hop1").online, true);
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("cache-control"), "no-cache");
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers) names.insert(name);
    EXPECT_EQ(names,
              (std::set<std::string>{"Host", "Accept-Encoding", "Connection", "Cache-Control"}))
        << request.path;
  }
}

// Probes wait on the network, not on each other or on a thread each: twelve
// answers half a second late take about half a second together, not six.
TEST_F(OnlineProbe, ManyRunAtOnce) {
  ASSERT_TRUE(standin.listening());
  standin.set_reply({0, 500, "", false});
  constexpr int count = 12;
  std::vector<std::promise<bool>> done(count);
  const auto start = Clock::now();
  for (auto& d : done) shell::spawn(probe_task(LIVE + "/", &d));
  for (auto& d : done) {
    auto answer = d.get_future();
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(answer.get());
  }
  EXPECT_LT(Clock::now() - start, 1900ms);
  EXPECT_EQ(standin.request_count(), count);
}

}  // namespace
