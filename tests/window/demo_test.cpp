// The demo pages (demo/pages) on the demo's own server, driven as a user would
// drive them, so that the demo keeps working as the program changes.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app_driver.hpp"
#include "background_process.hpp"
#include "current_url.hpp"
#include "menu_actions.hpp"
#include "process.hpp"
#include "test_ports.hpp"

namespace {

using nlohmann::json;

const std::string LIVE = "https://127.0.0.1:" + std::to_string(LIVE_PORT);

// The demo server on the test build's live address, with the certificate the
// test build trusts.
struct DemoServer {
  BackgroundProcess process{{QV_DEMO_SERVER, "--pages", QV_DEMO_PAGES_DIR, "--cert", QV_TEST_CERT,
                             "--key", QV_TEST_KEY, "--listen",
                             "127.0.0.1:" + std::to_string(LIVE_PORT)}};
  std::string banner = process.read_line();
};

// A demo page is loaded and has wired itself to the program.
testing::AssertionResult demo_page(Driver& d, const std::string& label, const std::string& url) {
  if (auto page = d.wait_for_page(label, url); !page) return page;
  return d.wait_until(
      [&] {
        const auto ready =
            d.eval(label, "return document.documentElement.dataset.ready ?? null", 2s);
        return ready && *ready == "true";
      },
      15s, [&] { return "the page at " + url + " has not wired itself to the program"; });
}

std::string text(Driver& d, const std::string& label, const std::string& selector) {
  const auto value =
      d.eval(label, "return document.querySelector('" + selector + "')?.textContent ?? ''", 2s);
  return value && value->is_string() ? value->get<std::string>() : "";
}

void click(Driver& d, const std::string& label, const std::string& selector) {
  const auto clicked =
      d.eval(label, "document.querySelector('" + selector + "').click(); return true;");
  ASSERT_TRUE(clicked.has_value()) << selector << ": " << clicked.error().message;
}

std::optional<std::string> reported(Driver& d) {
  return qv::current_url(d.app.state<qv::CurrentUrl>());
}

// Home, a move to another page and within it, the events panel, the refused
// operation, New Window on the reported place, then Log out from the page.
// The start-up navigation, which has tests of its own, would move the main
// window under the clicks.
TEST(Demo, PagesDriveTheProgramThroughTheirInterface) {
  DemoServer server;
  ASSERT_TRUE(server.banner.starts_with("Serving ")) << server.banner;
  std::mutex lock;
  std::vector<json> logouts;
  std::string view;
  const auto ran = run_app(
      [&](Driver& d) {
        d.app.listen("logout-happened", [&](const json& payload) {
          std::lock_guard guard(lock);
          logouts.push_back(payload);
        });
        ASSERT_TRUE(demo_page(d, "main", LIVE + "/"));
        EXPECT_TRUE(d.wait_until([&] { return reported(d) == LIVE + "/"; }));

        // Every navigation reports its address, a fragment change too.
        click(d, "main", "nav a[href=\"/projects.html\"]");
        ASSERT_TRUE(demo_page(d, "main", LIVE + "/projects.html"));
        EXPECT_TRUE(d.wait_until([&] { return reported(d) == LIVE + "/projects.html"; }));
        click(d, "main", "a[href=\"/projects.html#beacon\"]");
        EXPECT_TRUE(d.wait_until([&] { return reported(d) == LIVE + "/projects.html#beacon"; }))
            << reported(d).value_or("nothing");
        EXPECT_TRUE(d.wait_until(
            [&] { return text(d, "main", "#reported") == LIVE + "/projects.html#beacon"; }));

        // The panel lists the events as they arrive: a real second launch with a
        // link, handed over to this copy.
        const auto second = run_process({QV_APP_BINARY, "quorvale://demo/inbox"}, {});
        EXPECT_EQ(second.exit_status, 0) << second.standard_error;
        json listed;
        EXPECT_TRUE(d.wait_until([&] {
          listed = d.eval("main",
                          "return [...document.querySelectorAll('#events li')]"
                          ".map((li) => [li.dataset.event, JSON.parse(li.querySelector('code')"
                          ".textContent)])")
                       .value_or(nullptr);
          return listed.size() == 2;
        }));
        ASSERT_EQ(listed.size(), 2u) << listed.dump();
        // Newest first: the handover's event follows the link's.
        const auto link = json::array({"deep-link://new-url", {"quorvale://demo/inbox"}});
        const auto& handover = listed[0];
        EXPECT_EQ(listed[1], link) << listed.dump();
        EXPECT_EQ(handover[0], "single-instance");
        EXPECT_TRUE(handover[1].is_array() && !handover[1].empty() &&
                    handover[1].back() == "quorvale://demo/inbox")
            << handover[1].dump();

        // A refused operation shows its refusal; the title stays.
        click(d, "main", "#refused");
        EXPECT_TRUE(d.wait_until([&] {
          return text(d, "main", "#refusal").starts_with("refused: not_allowed");
        })) << text(d, "main", "#refusal");
        EXPECT_EQ(d.state("main")->title, "Quorvale");

        // New Window opens where the page said it is; its page reports too.
        ASSERT_TRUE(on_main(d.app, [&] { qv::new_window(d.app); }));
        ASSERT_TRUE(d.wait_until([&] {
          for (const auto& w : d.app.windows())
            if (w.label() != "main") view = w.label();
          return !view.empty();
        }));
        ASSERT_TRUE(demo_page(d, view, LIVE + "/projects.html#beacon"));

        // Log out: the program hears it, closes the view window and the page moves on.
        click(d, "main", "#logout");
        EXPECT_TRUE(d.wait_until([&] { return !d.app.window(view).has_value(); }));
        EXPECT_TRUE(demo_page(d, "main", LIVE + "/signed-out.html"));
        EXPECT_TRUE(d.wait_until([&] { return reported(d) == LIVE + "/signed-out.html"; }));
      },
      without_startup_navigation);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_TRUE(view.starts_with("view-")) << view;
  std::lock_guard guard(lock);
  EXPECT_EQ(logouts, std::vector<json>{json({{"reason", "user"}})});
}

// The demo server serves its folder and nothing around it.
TEST(Demo, ServerKeepsToItsFolder) {
  DemoServer server;
  ASSERT_TRUE(server.banner.starts_with("Serving ")) << server.banner;
  // Refused paths may be turned down by the HTTP layer (400) or by the server (404).
  struct Row {
    const char* path;
    bool served;
  };
  const Row rows[] = {
      {"/", true},
      {"/demo.js", true},
      {"/missing.html", false},
      {"/..%2f..%2fREADME.md", false},      // an encoded slash
      {"/%2e%2e/%2e%2e/README.md", false},  // the engine folds these dots before sending
      {"/.hidden", false},
  };
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(demo_page(d, "main", LIVE + "/"));
        for (const auto& row : rows) {
          const auto status =
              d.eval("main", std::string("return (await fetch('") + row.path + "')).status");
          ASSERT_TRUE(status.has_value()) << row.path;
          EXPECT_EQ(*status == 200, row.served) << row.path << ": " << *status;
          if (!row.served) {
            EXPECT_TRUE(*status == 400 || *status == 404) << row.path << ": " << *status;
          }
        }
        const auto type =
            d.eval("main", "return (await fetch('/demo.js')).headers.get('content-type')");
        EXPECT_EQ(type.value_or(nullptr), "text/javascript; charset=utf-8");
      },
      without_startup_navigation);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
