// What a signed-in user keeps across a restart: the real program run twice on
// the same data folders, against the stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"
#include "waits.hpp"

namespace {

// First run: the server sets a persistent and a session cookie, the page sets
// a cookie of its own, a localStorage key and an IndexedDB record.
constexpr const char* STORE_PAGE = R"(<!doctype html><meta charset="utf-8"><title>store</title>
<script>
document.cookie = 'page=2; max-age=86400; secure; path=/';
localStorage.setItem('kept', 'local');
const open = indexedDB.open('app', 1);
open.onupgradeneeded = () => open.result.createObjectStore('things');
open.onsuccess = () => {
  const tx = open.result.transaction('things', 'readwrite');
  tx.objectStore('things').put('indexed', 'kept');
  tx.oncomplete = () => fetch('/stored');
};
</script>)";

// Second run: the page reads everything back and reports it.
constexpr const char* READ_PAGE = R"(<!doctype html><meta charset="utf-8"><title>read</title>
<script>
const report = (idb) => fetch('/report?' + new URLSearchParams({
  cookie: document.cookie, local: localStorage.getItem('kept') || '', idb}));
const open = indexedDB.open('app', 1);
open.onupgradeneeded = () => open.result.createObjectStore('things');
open.onsuccess = () => {
  const get = open.result.transaction('things').objectStore('things').get('kept');
  get.onsuccess = () => report(get.result || '');
  get.onerror = () => report('');
};
</script>)";

// Runs the program until the stand-in has seen `path`, then ends it as a
// session would; a success when it got there and ended with status 0.
testing::AssertionResult run_until(const StandIn& standin, const std::string& path,
                                   const std::map<std::string, std::string>& env) {
  testing::AssertionResult seen = testing::AssertionFailure() << "not started";
  const auto outcome = run_process({QV_APP_BINARY}, env, [&](pid_t pid) {
    seen = wait_for(
        [&] {
          return std::ranges::any_of(standin.requests(),
                                     [&](const auto& r) { return r.path.starts_with(path); });
        },
        30s, [&] { return "waiting for a request of " + path + "; " + describe_windows_of(pid); },
        100ms);
    kill(pid, SIGTERM);
  });
  if (!seen) return seen;
  if (outcome.exit_status != 0)
    return testing::AssertionFailure()
           << "ended with "
           << (outcome.exit_status ? std::to_string(*outcome.exit_status) : "no status (killed)")
           << ":\n"
           << outcome.standard_error;
  return testing::AssertionSuccess();
}

TEST(Persistence, SignedInStateSurvivesARestart) {
  const auto home =
      std::filesystem::temp_directory_path() / ("qv-persistence-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  const std::map<std::string, std::string> env = {{"HOME", home.string()},
                                                  {"XDG_DATA_HOME", (home / "data").string()},
                                                  {"XDG_CACHE_HOME", (home / "cache").string()},
                                                  {"XDG_CONFIG_HOME", (home / "config").string()}};

  {
    StandIn standin({LIVE_PORT});
    ASSERT_TRUE(standin.listening());
    standin.serve("/", STORE_PAGE);
    standin.add_header("/", "Set-Cookie", "server=1; Max-Age=86400; Secure; Path=/");
    standin.add_header("/", "Set-Cookie", "session=1; Secure; Path=/");
    ASSERT_TRUE(run_until(standin, "/stored", env));
  }
  EXPECT_TRUE(std::filesystem::exists(home / "data" / "com.quorvale.desktop" / "cookies.sqlite"));

  StandIn standin({LIVE_PORT});
  standin.serve("/", READ_PAGE);
  ASSERT_TRUE(run_until(standin, "/report", env));
  const auto requests = standin.requests();
  std::string seen;
  for (const auto& r : requests)
    seen += r.method + " " + r.path + " accept=" + r.header("Accept").value_or("-") +
            " cookie=" + r.header("Cookie").value_or("-") + "\n";
  // Every load of the live page as a document carries both persistent
  // cookies; the session cookie ended with the first run, as in a browser.
  // Other requests for "/" carry none by design: the online probe's, and the
  // bootstrap page's own check (a cross-origin fetch, which sends no
  // credentials) when the start-up lets that page run first.
  int documents = 0;
  for (const auto& r : requests) {
    if (r.path != "/" || !r.header("Accept").value_or("").starts_with("text/html")) continue;
    ++documents;
    const auto cookie = r.header("Cookie").value_or("");
    EXPECT_NE(cookie.find("server=1"), std::string::npos) << seen;
    EXPECT_NE(cookie.find("page=2"), std::string::npos) << seen;
    EXPECT_EQ(cookie.find("session=1"), std::string::npos) << seen;
  }
  EXPECT_GT(documents, 0) << seen;

  const auto report =
      std::ranges::find_if(requests, [](const auto& r) { return r.path.starts_with("/report?"); });
  ASSERT_NE(report, requests.end()) << seen;
  // What the page itself sees: its cookies, its storage, its database.
  EXPECT_NE(report->path.find("server%3D1"), std::string::npos) << report->path;
  EXPECT_NE(report->path.find("page%3D2"), std::string::npos) << report->path;
  EXPECT_NE(report->path.find("local=local"), std::string::npos) << report->path;
  EXPECT_NE(report->path.find("idb=indexed"), std::string::npos) << report->path;
  std::filesystem::remove_all(home);
}

}  // namespace
