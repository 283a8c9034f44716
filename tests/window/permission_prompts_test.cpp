// Permission prompts in the window for camera, microphone and location, with
// the engine's stand-in capture devices: answered both ways, remembered
// across a restart, taken away with their page, and never shown for a
// foreign frame.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app_driver.hpp"
#include "constants.hpp"
#include "menu_actions.hpp"
#include "platform/gtk/permission_prompt_facts.hpp"
#include "process.hpp"
#include "row_name.hpp"
#include "shell/site_permissions.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// With its closing slash, LIVE is the address of the live page and the stem for others, as in LIVE
// + "index.html?next"; LIVE_ORIGIN is the form that prompts and the saved file are compared with.
const std::string LIVE(qv::LIVE_ORIGIN_SLASH);
const std::string LIVE_ORIGIN(qv::LIVE_ORIGIN);

// The program's file of remembered answers, removed before and after.
class PermissionPrompts : public ::testing::Test {
 protected:
  // fs::remove on a missing file returns false and does not throw, so a first run is fine. An
  // answer left over from an earlier test would settle a request without a prompt, and the waits
  // for one prompt would time out.
  void SetUp() override { fs::remove(file); }
  void TearDown() override { fs::remove(file); }
  const fs::path file =
      fs::path(g_get_user_data_dir()) / "com.quorvale.desktop" / "permissions.json";

  // A missing file reads as an empty string, so callers can poll this before the program has
  // written anything.
  std::string file_text() const {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// Prompts are widgets, so they are read on the main thread. When that thread does not answer, the
// list holds a marker instead of being empty: a hung program cannot pass a check that there are no
// prompts.
std::vector<std::string> prompts(Driver& d) {
  return on_main_value(d, [] { return shell::gtk::permission_prompts("main"); })
      .value_or(std::vector<std::string>{"<the main thread did not answer>"});
}

// Answers the prompt at index 0, so wait until exactly one is up before calling this. False means
// either that the call reported false or that the main thread did not answer.
bool answer(Driver& d, bool allow) {
  return on_main_value(d,
                       [allow] { return shell::gtk::answer_permission_prompt("main", 0, allow); })
      .value_or(false);
}

// For failure messages: {"a", "b"} becomes "[a] [b] ", and an empty list is spelled out so that
// the message is not blank.
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += "[" + s + "] ";
  return out.empty() ? "no prompts" : out;
}

// Starts a request in the page; its outcome lands in window.outcomes[key].
void request(Driver& d, const std::string& key, const std::string& call) {
  // The script returns true without awaiting the call. Awaiting it would block the test, since the
  // promise settles only after answer() is called. A stream is recorded as "granted" with its
  // track count, a string as itself, any other value as "granted"; a rejection gives its name, or
  // "code N" when it has none. Key and call are pasted in unescaped, so a key must hold no single
  // quote.
  const auto r =
      d.eval("main",
             "window.outcomes = window.outcomes || {};"
             "window.outcomes['" +
                 key + "'] = 'waiting'; (" + call + ").then(s => { window.outcomes['" + key +
                 "'] = s && s.getTracks ? 'granted ' + s.getTracks().length :"
                 " (typeof s === 'string' ? s : 'granted'); }, e => { window.outcomes['" +
                 key + "'] = e.name || ('code ' + e.code); }); return true;");
  // A failed ASSERT leaves only this helper; the calling test goes on and fails at its next wait.
  ASSERT_TRUE(r) << r.error().message;
}

// The outcomes live on the page's window object, so a navigation clears them and an old key reads
// "none" again. A failed eval comes back as text, which lets polling go on and puts the error in
// the wait's message.
std::string outcome(Driver& d, const std::string& key) {
  const auto r = d.eval("main", "return (window.outcomes || {})['" + key + "'] || 'none';");
  return r ? r->get<std::string>() : "eval failed: " + r.error().message;
}

const std::string CAMERA = "navigator.mediaDevices.getUserMedia({video: true})";
const std::string MICROPHONE = "navigator.mediaDevices.getUserMedia({audio: true})";
// Geolocation takes callbacks, so it is wrapped in a promise to fit request(). Its error object
// has no name, which is why a refusal shows up as "code 1".
const std::string LOCATION =
    "new Promise((ok, no) => navigator.geolocation.getCurrentPosition(ok, no))";

// Asks the engine for the state without raising a prompt: "prompt", "granted" or "denied".
std::string queried(Driver& d, const std::string& name) {
  const auto r =
      d.eval("main", "return (await navigator.permissions.query({name: '" + name + "'})).state;");
  return r ? r->get<std::string>() : "eval failed: " + r.error().message;
}

void with_mock_devices(shell::Context& c) { c.mock_capture_devices = true; }

TEST_F(PermissionPrompts, AnsweredBothWaysAndRememberedAcrossARestart) {
  StandIn standin({LIVE_PORT, FOREIGN_PORT});
  ASSERT_TRUE(standin.listening());
  const auto first = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", LIVE));
        const auto seen = [&] { return joined(prompts(d)); };
        // The starting point: with no file, the state is still open. The second run expects
        // "granted" here from the saved answer alone.
        EXPECT_EQ(queried(d, "camera"), "prompt");

        request(d, "camera", CAMERA);
        ASSERT_TRUE(d.wait_until([&] { return prompts(d).size() == 1; }, 10s, seen));
        EXPECT_EQ(prompts(d)[0], LIVE_ORIGIN + " wants to use your camera");
        // Must come before answer(): it shows that the request is held open while the prompt is
        // up.
        EXPECT_EQ(outcome(d, "camera"), "waiting") << "the page waits for the answer";
        ASSERT_TRUE(answer(d, true));
        // A video-only request yields a stream with one track, hence "granted 1".
        EXPECT_TRUE(d.wait_until([&] { return outcome(d, "camera") == "granted 1"; }, 10s,
                                 [&] { return outcome(d, "camera"); }));
        EXPECT_TRUE(prompts(d).empty()) << seen();

        // The camera's grant must not cover the microphone: each kind gets its own prompt and its
        // own answer.
        request(d, "microphone", MICROPHONE);
        ASSERT_TRUE(d.wait_until([&] { return prompts(d).size() == 1; }, 10s, seen));
        EXPECT_EQ(prompts(d)[0], LIVE_ORIGIN + " wants to use your microphone");
        ASSERT_TRUE(answer(d, false));
        EXPECT_TRUE(d.wait_until([&] { return outcome(d, "microphone") == "NotAllowedError"; }, 10s,
                                 [&] { return outcome(d, "microphone"); }));

        // Asked again, answered from memory.
        request(d, "camera again", CAMERA);
        // Nobody calls answer() here. If a prompt came up, the outcome would stay "waiting" and
        // the wait would fail, with the prompt's text in its message.
        EXPECT_TRUE(d.wait_until([&] { return outcome(d, "camera again") == "granted 1"; }, 10s,
                                 [&] { return outcome(d, "camera again") + "; " + seen(); }));
        // The microphone's answer was the last one given, so its name in the file is what to wait
        // for before the run ends and the file is compared.
        EXPECT_TRUE(
            d.wait_until([&] { return file_text().find("microphone") != std::string::npos; }, 5s,
                         [&] { return file_text(); }));
      },
      without_startup_navigation, with_mock_devices);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // With exceptions off, an empty or broken file gives a discarded value that equals nothing, so
  // the comparison below fails and prints the text instead of throwing.
  const auto saved = json::parse(file_text(), nullptr, false);
  // The whole document is compared, and the answers in the order given. The repeated camera
  // request must therefore not have added a second entry.
  EXPECT_EQ(saved,
            json({{"version", 1},
                  {"answers",
                   {{{"origin", LIVE_ORIGIN}, {"kind", "camera"}, {"allowed", true}},
                    {{"origin", LIVE_ORIGIN}, {"kind", "microphone"}, {"allowed", false}}}}}))
      << file_text();

  const auto second = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", LIVE));
        const auto seen = [&] { return joined(prompts(d)); };
        request(d, "camera", CAMERA);
        request(d, "microphone", MICROPHONE);
        EXPECT_TRUE(d.wait_until([&] { return outcome(d, "camera") == "granted 1"; }, 10s,
                                 [&] { return outcome(d, "camera") + "; " + seen(); }));
        EXPECT_TRUE(d.wait_until([&] { return outcome(d, "microphone") == "NotAllowedError"; }, 10s,
                                 [&] { return outcome(d, "microphone") + "; " + seen(); }));
        // Checked once both outcomes are in; earlier, an empty list could just mean that a prompt
        // had yet to appear.
        EXPECT_TRUE(prompts(d).empty()) << seen();
        EXPECT_EQ(queried(d, "camera"), "granted");
        EXPECT_EQ(queried(d, "microphone"), "denied");

        // A foreign frame inside the live page gets no camera and no prompt,
        // though the live origin has it.
        const auto framed =
            d.eval("main",
                   "const f = document.createElement('iframe');"
                   "const heard = new Promise(r => addEventListener('message',"
                   "  e => { if (e.source === f.contentWindow) r(e.data); }));"
                   "f.src = '" +
                       FOREIGN_ORIGIN +
                       "/camera_frame.html'; document.body.appendChild(f); return await heard;");
        // The script starts listening before it attaches the frame and accepts messages from that
        // frame's window only, so the report can be neither missed nor mixed up with another.
        ASSERT_TRUE(framed) << framed.error().message;
        EXPECT_EQ((*framed)["camera"], "NotAllowedError") << *framed;
        EXPECT_TRUE(prompts(d).empty()) << seen();
      },
      without_startup_navigation, with_mock_devices);
  ASSERT_TRUE(second.has_value()) << second.error().message;
}

// A prompt goes with its page, denied and not remembered.
TEST_F(PermissionPrompts, APageThatGoesTakesItsPrompt) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", LIVE));
        const auto seen = [&] { return joined(prompts(d)); };
        request(d, "location", LOCATION);
        ASSERT_TRUE(d.wait_until([&] { return prompts(d).size() == 1; }, 10s, seen));
        EXPECT_EQ(prompts(d)[0], LIVE_ORIGIN + " wants to know your location");
        // Leaves the page while its request is still unanswered.
        d.app.window("main")->navigate(LIVE + "index.html?next");
        ASSERT_TRUE(d.wait_for_page("main", LIVE + "index.html?next"));
        // Polled, as the prompt may go a little after the new page has loaded.
        EXPECT_TRUE(d.wait_until([&] { return prompts(d).empty(); }, 5s, seen));
        // Asked again by the new page: asked again, as nothing was remembered.
        request(d, "location", LOCATION);
        // Had the denial been remembered, this request would be settled at once and no prompt
        // would come.
        EXPECT_TRUE(d.wait_until([&] { return prompts(d).size() == 1; }, 10s, seen));
      },
      without_startup_navigation, with_mock_devices);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  // SetUp removed the file, so its presence would mean that an unanswered prompt was saved: the
  // one that went with its page, or the second one, still open when the run ended.
  EXPECT_FALSE(fs::exists(file)) << file_text();
}

// The texts of a widget and its descendants, depth first; a button by its label.
void texts_of(GtkWidget* w, std::vector<std::string>& out) {
  // Labels with no text are left out. A button needs no case of its own, since the label inside it
  // is reached as a child.
  if (GTK_IS_LABEL(w) && *gtk_label_get_text(GTK_LABEL(w)))
    out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  for (auto* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    texts_of(c, out);
}

// Returns the first match, depth first, or null. The whole label must match, so "Forget" does not
// find "Forget All"; g_strcmp0 copes with a button that has no label.
GtkWidget* button_labelled(GtkWidget* w, const char* label) {
  if (GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), label) == 0) return w;
  for (auto* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (auto* found = button_labelled(c, label)) return found;
  return nullptr;
}

GtkWidget* window_titled(const char* title) {
  GListModel* all = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(all); ++i) {
    // g_list_model_get_item hands over a reference, which is dropped at once. The pointer returned
    // is thus borrowed: use it within the same main-thread call, before the window can be closed.
    auto* w = GTK_WINDOW(g_list_model_get_item(all, i));
    g_object_unref(w);  // the list keeps it
    if (g_strcmp0(gtk_window_get_title(w), title) == 0) return GTK_WIDGET(w);
  }
  return nullptr;
}

// The user sees the remembered answers from the application menu and takes
// them back there; a forgotten answer is asked again.
TEST_F(PermissionPrompts, SeenAndForgottenFromTheProgram) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", LIVE));
        const auto seen = [&] { return joined(prompts(d)); };
        request(d, "camera", CAMERA);
        ASSERT_TRUE(d.wait_until([&] { return prompts(d).size() == 1; }, 10s, seen));
        ASSERT_TRUE(answer(d, true));
        ASSERT_TRUE(d.wait_until([&] { return outcome(d, "camera") == "granted 1"; }, 10s,
                                 [&] { return outcome(d, "camera"); }));
        const auto listed = on_main_value(d, [&] { return shell::remembered_permissions(d.app); });
        ASSERT_TRUE(listed && listed->size() == 1u);
        EXPECT_EQ((*listed)[0].origin, LIVE_ORIGIN);
        EXPECT_EQ((*listed)[0].kind, "camera");
        EXPECT_TRUE((*listed)[0].allowed);

        // The menu event and the reading happen in one main-thread call, so the window must be
        // built by the time on_menu_event returns. Without a window the list stays empty and the
        // comparison fails.
        const auto shown = on_main_value(d, [&] {
          qv::on_menu_event(d.app, {"site_permissions"});
          std::vector<std::string> texts;
          if (auto* w = window_titled("Site Permissions")) texts_of(w, texts);
          return texts;
        });
        ASSERT_TRUE(shown);
        // Depth-first order: the single answer's origin, kind, state and own button, then the
        // button for the whole list.
        EXPECT_EQ(*shown, (std::vector<std::string>{LIVE_ORIGIN, "camera", "Allowed", "Forget",
                                                    "Forget All"}));
        // Looks the window up afresh on each poll, so no widget pointer is kept between
        // main-thread calls.
        const auto texts = [&] {
          return on_main_value(d,
                               [] {
                                 std::vector<std::string> out;
                                 if (auto* w = window_titled("Site Permissions")) texts_of(w, out);
                                 return out;
                               })
              .value_or(std::vector<std::string>{});
        };
        ASSERT_TRUE(on_main_value(d, [] {
                      auto* w = window_titled("Site Permissions");
                      auto* forget = w ? button_labelled(w, "Forget All") : nullptr;
                      // False when the window or button was not found, or when the button cannot
                      // be activated.
                      return forget && gtk_widget_activate(forget);
                    }).value_or(false));
        const std::vector<std::string> none = {"No site has a remembered answer."};
        // An exact match, so the rows and the "Forget All" button must be gone too.
        EXPECT_TRUE(d.wait_until([&] { return texts() == none; }, 5s,
                                 [&] {
                                   std::string out;
                                   for (const auto& t : texts()) out += "[" + t + "] ";
                                   return out;
                                 }));
        // The program's list and the file are checked separately: an answer left in the file would
        // return at the next start.
        EXPECT_TRUE(on_main_value(d, [&] {
                      return shell::remembered_permissions(d.app).empty();
                    }).value_or(false));
        // A file that was removed reads as empty and passes as well.
        EXPECT_TRUE(d.wait_until([&] { return file_text().find("camera") == std::string::npos; },
                                 5s, [&] { return file_text(); }));

        // The engine keeps what it granted for as long as the page lives: the
        // page's next load asks again.
        d.app.window("main")->navigate(LIVE + "index.html?again");
        ASSERT_TRUE(d.wait_for_page("main", LIVE + "index.html?again"));
        request(d, "camera again", CAMERA);
        EXPECT_TRUE(d.wait_until([&] { return prompts(d).size() == 1; }, 10s, seen));
      },
      without_startup_navigation, with_mock_devices);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// What a page may ask for only from a user's click: a clipboard read of what
// another program copied, and screen sharing (the engine's stand-in screen).
struct ClickRow {
  const char* name;
  const char* call;  // a promise; what it resolves to is described by `then`
  // Source of a JavaScript function, pasted into the page's script as the handler of the call's
  // result.
  const char* then;
  // Begins with a space because it is appended directly to LIVE_ORIGIN.
  const char* prompt;  // after the origin
  const char* outcome;
};

// The expected outcome is what `then` makes of the result: "read " plus the clipboard text set in
// the test below gives "read copied elsewhere". Change the two together.
const ClickRow click_rows[] = {
    {"clipboard read", "navigator.clipboard.readText()", "t => 'read ' + t",
     " wants to read your clipboard", "read copied elsewhere"},
    {"screen sharing", "navigator.mediaDevices.getDisplayMedia({video: true})",
     "s => 'shared ' + s.getVideoTracks().length", " wants to share your screen", "shared 1"},
};

// PermissionPrompts already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AskedOnAClick : public PermissionPrompts, public ::testing::WithParamInterface<ClickRow> {};

TEST_P(AskedOnAClick, IsAskedAndAllowed) {
  const auto& row = GetParam();
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", LIVE));
        const auto seen = [&] { return joined(prompts(d)) + " " + outcome(d, "click"); };
        // Set through GDK and not by the page's script, so the page asks to read text it did not
        // write.
        ASSERT_TRUE(on_main_value(d, [] {
          gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()),
                                 "copied elsewhere");
          return true;
        }));
        // The call sits in the click handler because the engine wants a user's gesture for it. The
        // button fills the page so that the click is sure to land on it. "not clicked" and
        // "waiting" tell a click that never arrived from a request still unanswered, and a
        // rejection is recorded by its name.
        ASSERT_TRUE(d.eval("main", std::string("window.outcomes = {click: 'not clicked'};"
                                               "const b = document.createElement('button');"
                                               "b.style = 'position: fixed; inset: 0; width: "
                                               "100%; height: 100%';"
                                               "b.onclick = () => { window.outcomes.click = "
                                               "'waiting'; (") +
                                       row.call + ").then(" + row.then +
                                       ", e => e.name).then(r => window.outcomes.click = r); };"
                                       "document.body.appendChild(b); return true;"));
        // The program runs inside the test's own process, so its window is found by getpid().
        const auto x_window = wait_for_window(getpid());
        ASSERT_TRUE(x_window) << x_window.error();
        // A real pointer click, at coordinates relative to the window; a click made by script
        // would not count as a user's. A nonzero status also covers xdotool not being installed.
        ASSERT_EQ(
            std::system(("xdotool mousemove --window " + *x_window + " 300 300 click 1").c_str()),
            0);
        ASSERT_TRUE(d.wait_until([&] { return prompts(d).size() == 1; }, 10s, seen));
        EXPECT_EQ(prompts(d)[0], LIVE_ORIGIN + row.prompt);
        ASSERT_TRUE(answer(d, true));
        EXPECT_TRUE(d.wait_until([&] { return outcome(d, "click") == row.outcome; }, 10s, seen));
      },
      without_startup_navigation, with_mock_devices);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

INSTANTIATE_TEST_SUITE_P(Rows, AskedOnAClick, ::testing::ValuesIn(click_rows), test::RowName{});

// A page of another origin is refused everything at once, without a prompt:
// it waits for nothing.
TEST_F(PermissionPrompts, OtherOriginsAreRefusedWithoutAPrompt) {
  StandIn standin({LIVE_PORT, FOREIGN_PORT});
  ASSERT_TRUE(standin.listening());
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", LIVE));
        d.app.window("main")->navigate(FOREIGN_ORIGIN + "/index.html");
        ASSERT_TRUE(d.wait_for_page("main", FOREIGN_ORIGIN + "/index.html"));
        request(d, "camera", CAMERA);
        request(d, "microphone", MICROPHONE);
        request(d, "location", LOCATION);
        // requestPermission resolves with a string even when refused, so request() records
        // "denied" as it stands.
        request(d, "notifications", "Notification.requestPermission()");
        const auto all = [&] {
          return outcome(d, "camera") + " " + outcome(d, "microphone") + " " +
                 outcome(d, "location") + " " + outcome(d, "notifications");
        };
        // A refused location says code 1, PERMISSION_DENIED.
        EXPECT_TRUE(
            d.wait_until([&] { return all() == "NotAllowedError NotAllowedError code 1 denied"; },
                         10s, [&] { return all() + "; " + joined(prompts(d)); }));
        EXPECT_TRUE(prompts(d).empty()) << joined(prompts(d));
        // The live origin starts out at "prompt"; here the state is "denied" with no saved answer
        // behind it.
        EXPECT_EQ(queried(d, "camera"), "denied");
      },
      without_startup_navigation, with_mock_devices);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
