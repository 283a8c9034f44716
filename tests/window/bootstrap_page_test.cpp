#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "app_driver.hpp"
#include "constants.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using nlohmann::json;

const std::string BOOTSTRAP = "qv-asset://localhost/bootstrap.html";
const std::string LIVE(qv::LIVE_ORIGIN_SLASH);

// What a row's steps work with: the app showing the bootstrap page in "main",
// and the stand-in on the live port while one is listening.
struct Page {
  Driver& d;
  std::optional<StandIn>& live;

  // A failed script is recorded as a non-fatal failure and gives a null value, so the steps carry
  // on. Callers that read keys from the result first assert that it is an object.
  json js(const std::string& body, std::chrono::milliseconds timeout = 10s) {
    auto result = d.eval("main", body, timeout);
    if (!result) {
      ADD_FAILURE() << "script failed: " << result.error().message << "\n" << body;
      return nullptr;
    }
    return *result;
  }

  // Gives an empty string when the script fails or returns no string, without failing the test. In
  // stays_on_bootstrap that counts as having moved, since it differs from BOOTSTRAP.
  std::string location() {
    const auto href = d.eval("main", "return location.href", 2s);
    return href && href->is_string() ? href->get<std::string>() : "";
  }

  testing::AssertionResult loaded() { return d.wait_for_page("main", BOOTSTRAP); }

  // A "does not happen" check: polls for the whole period.
  testing::AssertionResult stays_on_bootstrap(std::chrono::milliseconds period) {
    std::string at;
    // The condition is the unwanted event, so true means failure and a pass takes the whole
    // period. The last address read stays in "at" for the message.
    if (d.wait_until([&] { return (at = location()) != BOOTSTRAP; }, period))
      return testing::AssertionFailure() << "moved to \"" << at << "\"";
    return testing::AssertionSuccess();
  }

  // Ms from the end of parsing (the inline script has run) until the card
  // shows, watched from inside the page; also whether it was still hidden
  // when first looked at.
  json card_shown() {
    if (const auto page = loaded(); !page) {
      ADD_FAILURE() << "the bootstrap page did not load: " << page.message();
      return nullptr;
    }
    // Both performance.now() and domInteractive count from the start of the navigation, so their
    // difference leaves out load time. If the card is already up, "shown" is merely the time of
    // this look, which is later than the real moment: good enough for an upper limit, but a lower
    // limit also needs first.hidden to be true. The script has no limit of its own for a card that
    // never shows; the timeout passed to eval is the only one.
    return js(R"(
      const card = document.getElementById('offline');
      const parsed = performance.getEntriesByType('navigation')[0].domInteractive;
      const since = () => performance.now() - parsed;
      const first = {hidden: card.hidden, at: since(),
                     empty: [...document.body.children].every(e => !e.getClientRects().length)};
      if (card.hidden)
        await new Promise(shown => new MutationObserver((_, o) => {
          if (!card.hidden) { o.disconnect(); shown(); }
        }).observe(card, {attributes: true}));
      return {first, shown: since()};
    )");
  }

  void start_live(StandIn::Reply reply = {}) { start(live, reply); }

  // Static because the test body calls it before there is a Driver to build a Page from. A failed
  // ASSERT returns from this function only, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
  // stop as well.
  static void start(std::optional<StandIn>& standin, StandIn::Reply reply) {
    standin.emplace(std::vector<int>{LIVE_PORT});
    ASSERT_TRUE(standin->listening());
    standin->set_reply(reply);
  }
};

struct Row {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters and
  // digits.
  const char* name;
  std::optional<StandIn::Reply> live;  // nothing: no one listening on the live port
  std::function<void(Page&)> steps;
};

void expect_card_layout(Page& p) {
  // One script gathers all the values, so they describe the same moment. Computed styles come back
  // in normal form, with colours as rgb() and lengths in pixels, and the expected values are
  // written that way.
  const auto seen = p.js(R"(
    const card = document.getElementById('offline'), button = document.getElementById('retry');
    const s = getComputedStyle(document.body), c = getComputedStyle(card),
          b = getComputedStyle(button);
    const r = card.getBoundingClientRect();
    return {
      title: document.title,
      visible: [...document.body.children].filter(e => e.getClientRects().length).map(e => e.id),
      content: [...card.children].map(e => [e.tagName, e.textContent, e.getAttribute('style')]),
      body: [s.backgroundColor, s.color, s.display, s.alignItems, s.justifyContent,
             s.marginTop, s.marginLeft, s.fontSize, s.lineHeight, s.fontFamily,
             s.height === innerHeight + 'px'],
      card: [c.paddingTop, c.paddingRight, c.paddingBottom, c.paddingLeft,
             c.borderTopLeftRadius, c.borderBottomRightRadius, c.backgroundColor, c.boxShadow],
      margins: [...card.children].map(e => [getComputedStyle(e).marginTop, getComputedStyle(e).marginBottom]),
      button: [b.paddingTop, b.paddingLeft, b.borderTopLeftRadius, b.borderTopWidth,
               b.borderTopStyle, b.backgroundColor, b.color, b.cursor],
      off_centre: [r.left + r.width / 2 - innerWidth / 2, r.top + r.height / 2 - innerHeight / 2],
    };
  )");
  ASSERT_TRUE(seen.is_object()) << seen;
  EXPECT_EQ(seen["title"], "Quorvale");
  EXPECT_EQ(seen["visible"], json::array({"offline"}));
  // The button has no style attribute, which getAttribute reports as null.
  EXPECT_EQ(seen["content"],
            json::array({json::array({"H3", "Offline", "margin: 0 0 8px"}),
                         json::array({"P", "No Internet yet. We’ll retry automatically.",
                                      "margin: 0 0 12px"}),
                         json::array({"BUTTON", "Try now", nullptr})}));
  // The line height of 19.6px is 1.4 times the 14px font size. The closing true says that the body
  // is exactly as high as the viewport.
  EXPECT_EQ(seen["body"],
            json::array({"rgb(17, 17, 17)", "rgb(238, 238, 238)", "flex", "center", "center", "0px",
                         "0px", "14px", "19.6px", "-apple-system, system-ui, sans-serif", true}));
  EXPECT_EQ(seen["card"], json::array({"18px", "22px", "18px", "22px", "12px", "12px",
                                       "rgb(27, 27, 27)", "rgba(0, 0, 0, 0.35) 0px 8px 30px 0px"}));
  EXPECT_EQ(seen["margins"], json::array({json::array({"0px", "8px"}), json::array({"0px", "12px"}),
                                          json::array({"0px", "0px"})}));
  EXPECT_EQ(seen["button"], json::array({"8px", "12px", "8px", "0px", "none", "rgb(42, 42, 42)",
                                         "rgb(255, 255, 255)", "pointer"}));
  // Up to one pixel off is allowed, since centring an odd remainder leaves a fraction.
  for (const auto& offset : seen["off_centre"]) EXPECT_LE(std::abs(offset.get<double>()), 1.0);
}

// Moves the real pointer over the button: where the page lies inside the X
// window is learnt from where the page sees a first move land.
void expect_button_hover(Page& p) {
  // The app runs inside the test process, so its window is found under our own pid.
  const auto windows = windows_of(getpid(), "Quorvale");
  ASSERT_EQ(windows.size(), 1u);
  const std::string move = "xdotool mousemove --window " + windows.front() + " ";
  const auto background = [&] {
    return p.js("return getComputedStyle(document.getElementById('retry')).backgroundColor");
  };
  // The listener must be in place before the first move, or there would be no landing point to
  // measure from.
  p.js(
      "window.__pointer = null; addEventListener('mousemove', e => __pointer = [e.clientX, "
      "e.clientY]);");
  ASSERT_EQ(std::system((move + "300 300").c_str()), 0);
  json at;
  ASSERT_TRUE(p.d.wait_until([&] { return (at = p.js("return __pointer")).is_array(); }, 5s));
  const auto target = p.js(
      "const r = document.getElementById('retry').getBoundingClientRect();"
      "return [r.left + r.width / 2, r.top + r.height / 2]");
  // If the move to 300, 300 lands at y = 260 in the page, the page starts 40 below the window's
  // top, and a button centred at y = 500 needs 300 + 500 - 260 = 540. This holds while one CSS
  // pixel is one X pixel.
  const int x = 300 + std::lround(target[0].get<double>() - at[0].get<double>());
  const int y = 300 + std::lround(target[1].get<double>() - at[1].get<double>());
  ASSERT_EQ(std::system((move + std::to_string(x) + " " + std::to_string(y)).c_str()), 0);
  EXPECT_TRUE(p.d.wait_until([&] { return background() == "rgb(58, 58, 58)"; }, 5s))
      << background();
  // Leaving the button must bring the first colour back, which shows that the change came from
  // hovering.
  ASSERT_EQ(std::system((move + "5 5").c_str()), 0);
  EXPECT_TRUE(p.d.wait_until([&] { return background() == "rgb(42, 42, 42)"; }, 5s))
      << background();
}

// Counts the page's fetches and how each ended, and notes any change to the
// card's hidden attribute from now on.
void watch_attempts(Page& p) {
  // Call this once the card is up, so that the attempt made on loading is not counted. The page
  // gets the real promise back and sees the same outcome as without the wrapper. A fetch that
  // cannot connect ends as TypeError.
  p.js(R"(
    window.__attempts = [];
    const real = window.fetch;
    window.fetch = (...args) => {
      const attempt = {url: String(args[0]), outcome: 'pending'};
      __attempts.push(attempt);
      const answer = real(...args);
      answer.then(() => attempt.outcome = 'answered', e => attempt.outcome = e.name);
      return answer;
    };
    window.__hidden_changes = [];
    const card = document.getElementById('offline');
    new MutationObserver(() => __hidden_changes.push(card.hidden))
        .observe(card, {attributeFilter: ['hidden']});
  )");
}

const Row rows[] = {
    {"NothingListeningShowsTheCentredCard", std::nullopt,
     [](Page& p) {
       const auto shown = p.card_shown();
       ASSERT_TRUE(shown.is_object());
       EXPECT_LE(shown["shown"].get<double>(), 3000) << shown;
       expect_card_layout(p);
       expect_button_hover(p);
     }},

    {"TryNowWhileOfflineKeepsTheCard", std::nullopt,
     [](Page& p) {
       ASSERT_TRUE(p.card_shown().is_object());
       watch_attempts(p);
       p.js("document.getElementById('retry').click()");
       EXPECT_TRUE(p.d.wait_until(
           [&] {
             // Comparing the whole list also demands that there is exactly one attempt and that it
             // has ended.
             return p.js("return __attempts.map(a => a.outcome)") == json::array({"TypeError"});
           },
           5s))
           << p.js("return __attempts");
       EXPECT_TRUE(p.stays_on_bootstrap(2500ms));
       // Still the one attempt: nothing retries on a timer.
       EXPECT_EQ(p.js("return __attempts"),
                 json::array({json::object({{"url", LIVE}, {"outcome", "TypeError"}})}));
       // An empty list means the card was not hidden even briefly during the attempt, which the
       // final state alone would not show.
       EXPECT_EQ(p.js("return __hidden_changes"), json::array());
       EXPECT_EQ(p.js("return document.getElementById('offline').hidden"), false);
     }},

    {"ErrorStatusCountsAsReachable", StandIn::Reply{503, 0, "", false},
     [](Page& p) {
       // A 503 is still an answer: fetch rejects only when no response comes, so the page moves on
       // to the live address.
       EXPECT_TRUE(p.d.wait_for_page("main", LIVE, 10s)) << p.location();
       EXPECT_EQ(p.location(), LIVE);
     }},

    {"AnswerAfterTheTimeoutIsOffline", StandIn::Reply{0, 2500, "", false},
     [](Page& p) {
       const auto shown = p.card_shown();
       ASSERT_TRUE(shown.is_object());
       // Without this the lower limit below would prove nothing, as "shown" would only be the time
       // of the look.
       EXPECT_EQ(shown["first"]["hidden"], true) << shown;
       EXPECT_EQ(shown["first"]["empty"], true) << shown;
       EXPECT_GE(shown["shown"].get<double>(), 1950) << shown;
       EXPECT_LE(shown["shown"].get<double>(), 3000) << shown;
       // The late answer arrives at 2.5 s; give it time to do harm.
       EXPECT_TRUE(p.stays_on_bootstrap(2500ms));
       EXPECT_EQ(p.js("return document.getElementById('offline').hidden"), false);
       // Still one request after the extra wait, so neither the timeout nor the late answer set
       // off another.
       EXPECT_EQ(p.live->request_count(), 1);
     }},

    {"OnlineEventRetriesAtOnce", std::nullopt,
     [](Page& p) {
       ASSERT_TRUE(p.card_shown().is_object());
       ASSERT_NO_FATAL_FAILURE(p.start_live());
       // A server that can be reached changes nothing for a second, and no request arrives. The
       // move that follows is therefore the work of the online event.
       EXPECT_TRUE(p.stays_on_bootstrap(1s));
       EXPECT_EQ(p.live->request_count(), 0);
       p.js("window.dispatchEvent(new Event('online'))");
       EXPECT_TRUE(p.d.wait_for_page("main", LIVE, 3s)) << p.location();
       EXPECT_GT(p.live->request_count(), 0);
     }},

    {"BackDoesNotReturnToTheBootstrapPage", StandIn::Reply{},
     [](Page& p) {
       ASSERT_TRUE(p.d.wait_for_page("main", LIVE, 10s)) << p.location();
       // A length of 1 means that the live page took the place of the bootstrap entry, leaving
       // nothing to go back to.
       EXPECT_EQ(p.js("window.__same_document = true; return history.length"), 1);
       p.js("history.back()");
       // Any navigation would replace the document and lose the mark.
       EXPECT_FALSE(p.d.wait_until(
           [&] { return p.js("return window.__same_document === true") != true; }, 2s));
       EXPECT_EQ(p.location(), LIVE);
       EXPECT_EQ(p.js("return document.title"), "Live stand-in");
     }},

    {"AssetOriginServesOnlyThePageWithoutPolicy", std::nullopt,
     [](Page& p) {
       ASSERT_TRUE(p.loaded()) << p.location();
       // The paths resolve against the page's own origin. A header that is absent reads as null.
       const auto probes = p.js(R"(
         const out = {};
         for (const path of ['/bootstrap.html', '/other.html', '/', '/bootstrap.htm',
                             '/bootstrap.html/', '/BOOTSTRAP.HTML']) {
           const r = await fetch(path);
           out[path] = [r.status, r.headers.get('content-type'),
                        r.headers.get('content-security-policy')];
         }
         return out;
       )");
       // The match is exact: another case, a trailing slash or a shortened extension gives 404.
       // The null in third place on the 200 row is the missing policy header.
       EXPECT_EQ(probes, json::object({{"/bootstrap.html", {200, "text/html", nullptr}},
                                       {"/other.html", {404, nullptr, nullptr}},
                                       {"/", {404, nullptr, nullptr}},
                                       {"/bootstrap.htm", {404, nullptr, nullptr}},
                                       {"/bootstrap.html/", {404, nullptr, nullptr}},
                                       {"/BOOTSTRAP.HTML", {404, nullptr, nullptr}}}));
       // With no http-equiv tags, the markup brings in no policy either.
       EXPECT_EQ(p.js("return [document.contentType, document.characterSet,"
                      " document.querySelectorAll('meta[http-equiv]').length]"),
                 json::array({"text/html", "UTF-8", 0}));
       // As served, before the script runs: the card starts hidden.
       EXPECT_EQ(p.js(R"(
         const source = await (await fetch('/bootstrap.html')).text();
         return new DOMParser().parseFromString(source, 'text/html')
             .getElementById('offline').hidden;
       )"),
                 true);
     }},
};

// GoogleTest finds this through Row's namespace; without it, a failing row would be printed as raw
// bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class BootstrapPage : public ::testing::TestWithParam<Row> {};

// The setup step creates "main" straight on the bootstrap page, so its
// history starts there. Start-up navigation is left out: these rows are about
// what the page does by itself.
TEST_P(BootstrapPage, Behaves) {
  const Row& row = GetParam();
  std::optional<StandIn> live;
  if (row.live) {
    ASSERT_NO_FATAL_FAILURE(Page::start(live, *row.live));
  }
  const auto ran = run_app(
      [&](Driver& d) {
        Page page{d, live};
        row.steps(page);
      },
      without_startup_navigation, [](shell::Context& c) { c.windows.clear(); });
  // Tells a run that could not be carried out from steps that failed, which have already recorded
  // their own failures.
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

INSTANTIATE_TEST_SUITE_P(Rows, BootstrapPage, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
