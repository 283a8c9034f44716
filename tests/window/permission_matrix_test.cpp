#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_driver.hpp"
#include "constants.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using nlohmann::json;

// Classes of operation, in the order of each row's outcomes below:
// a granted read (app.name), the program's command, emitting and listening to
// an event, an operation the table refuses (http.fetch), and an unknown name.
const char* const KINDS[] = {"read", "command", "emit", "listen", "refused", "unknown"};

std::string probe_js() {
  std::ifstream in(std::string(QV_TEST_PAGES_DIR) + "/probe.js");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How the calling frame is placed: the top page, or a frame inside a live page.
enum class Place { top, frame, sandboxed_frame };

struct Row {
  const char* name;
  std::string url;  // of the calling frame
  Place place;
  std::vector<std::string> outcomes;  // one per kind
};

const std::vector<std::string> ADMITTED = {"ok", "ok", "ok", "ok", "not_allowed", "not_found"};
const std::vector<std::string> REFUSED(6, "not_allowed");

std::vector<std::string> probe_top(Driver& d) {
  std::vector<std::string> out;
  const auto code = probe_js();
  for (const char* kind : KINDS) {
    const auto r = d.eval("main", code + "\nreturn await probe('" + kind + "');");
    out.push_back(r ? r->get<std::string>() : "eval failed: " + r.error().message);
  }
  return out;
}

std::vector<std::string> probe_frame(Driver& d, const std::string& url, bool sandboxed) {
  json kinds = json::array();
  for (const char* kind : KINDS) kinds.push_back(kind);
  const auto r = d.eval(
      "main", "const f = document.createElement('iframe');" +
                  std::string(sandboxed ? "f.sandbox = 'allow-scripts';" : "") + "f.src = '" + url +
                  "'; const loaded = new Promise(r => f.onload = r);"
                  "document.body.appendChild(f); await loaded; const out = [];"
                  "for (const kind of " +
                  kinds.dump() +
                  ") out.push(await new Promise(r => {"
                  "  const on = e => { if (e.source !== f.contentWindow) return;"
                  "    removeEventListener('message', on); r(e.data.outcome); };"
                  "  addEventListener('message', on); f.contentWindow.postMessage(kind, '*'); }));"
                  "f.remove(); return out;");
  if (!r) return {"eval failed: " + r.error().message};
  return r->get<std::vector<std::string>>();
}

// Who may call what, asked from real pages in a real window.
TEST(PermissionMatrix, OriginsByOperations) {
  StandIn standin({
      {"127.0.0.1", LIVE_PORT, true},
      {"127.0.0.1", FOREIGN_PORT, true},
      {"127.0.0.2", BASE_PORT, true},
      {"127.0.0.1", LOCALHOST_PORT, false},
      {"127.0.0.1", PLAIN_PORT, false},
  });
  ASSERT_TRUE(standin.listening());
  const std::string live(qv::LIVE_ORIGIN_SLASH);
  const std::string asset = std::string(shell::ASSET_ORIGIN) + "/bootstrap.html";
  const std::vector<Row> rows = {
      {"asset page", asset, Place::top, ADMITTED},
      {"live origin", live + "index.html?q=1#f", Place::top, ADMITTED},
      {"base origin", "https://" + std::string(qv::BASE_HOST) + "/", Place::top, ADMITTED},
      {"localhost, any port", "http://localhost:" + std::to_string(LOCALHOST_PORT) + "/",
       Place::top, ADMITTED},
      {"another https origin", FOREIGN_ORIGIN + "/", Place::top, REFUSED},
      {"plain http on the live host's address",
       "http://127.0.0.1:" + std::to_string(PLAIN_PORT) + "/", Place::top, REFUSED},
      {"cross-origin frame in a live page", FOREIGN_ORIGIN + "/probe.html", Place::frame, REFUSED},
      {"sandboxed frame of the live origin in a live page", live + "probe.html",
       Place::sandboxed_frame, REFUSED},
  };
  std::vector<std::vector<std::string>> seen;
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", live));
    for (const auto& row : rows) {
      const auto window = d.app.window("main");
      if (row.place != Place::top) {
        // A fresh address, so that the wait cannot be met by the page before.
        const auto host_page = live + "index.html?host=" + std::to_string(seen.size());
        window->navigate(host_page);
        if (const auto page = d.wait_for_page("main", host_page); !page) {
          seen.push_back({"live page did not load", page.message()});
          continue;
        }
        seen.push_back(probe_frame(d, row.url, row.place == Place::sandboxed_frame));
        continue;
      }
      // The bootstrap page moves on to the live origin when it answers in
      // time; a slow answer keeps it where it is.
      if (row.url == asset) standin.set_reply({0, 3000, "", false});
      window->navigate(row.url);
      const auto loaded = d.wait_for_page("main", row.url.substr(0, row.url.find('#')));
      if (row.url == asset) {
        EXPECT_TRUE(d.wait_until(
            [&] {
              const auto card = d.eval("main", "return !document.getElementById('offline').hidden");
              return card && *card == true;
            },
            5s, [] { return "the bootstrap page's card is not up"; }));
        standin.set_reply({});
      }
      seen.push_back(loaded ? probe_top(d)
                            : std::vector<std::string>{"page did not load", loaded.message()});
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_EQ(seen.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(seen[i], rows[i].outcomes) << rows[i].name;
}

}  // namespace
