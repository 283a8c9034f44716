// Downloads, uploads, printing and spell-checking in real windows against the
// stand-in, each case with a private home folder whose files are read after.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app_driver.hpp"
#include "constants.hpp"
#include "platform/gtk/dialog_facts.hpp"
#include "platform/gtk/download_notice_facts.hpp"
#include "platform/gtk/spelling_facts.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::gtk::DialogFacts;
using shell::gtk::DialogKind;
using shell::gtk::DownloadNoticeFacts;

// The origin without its trailing slash, since paths that begin with "/" are appended to it. The
// start page is compared with LIVE_ORIGIN_SLASH instead.
const std::string LIVE(qv::LIVE_ORIGIN);
const std::string PAGE = LIVE + "/downloads.html";
// Compared as a whole list, so an added, missing or reordered button on a saved download's notice
// fails the cases.
const std::vector<std::string> SAVED_BUTTONS = {"Open", "Show in folder", "Dismiss"};

// A file that does not exist reads as "", the same as an empty one. The "Open" case polls on that
// until its recorder has written.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The notices are read on the program's main thread. When that yields no value the list is empty,
// so a wait for a notice simply polls again.
std::vector<DownloadNoticeFacts> notices(Driver& d) {
  return on_main_value(d, [] { return shell::gtk::download_notices("main"); })
      .value_or(std::vector<DownloadNoticeFacts>{});
}

std::vector<DialogFacts> dialogs(Driver& d) {
  return on_main_value(d, [] { return shell::gtk::open_dialogs(); })
      .value_or(std::vector<DialogFacts>{});
}

// Success shows in the status while the title stays the file's name; failure and cancellation show
// in the title, as in "Download failed: big.bin". If these wordings change, ended_notice runs into
// its time limit.
bool ended(const DownloadNoticeFacts& n) {
  return n.status.starts_with("Saved in") || n.title.starts_with("Download failed") ||
         n.title.starts_with("Download cancelled");
}

// What the notices say, for a wait that failed.
std::string describe(const std::vector<DownloadNoticeFacts>& all) {
  std::string out = std::to_string(all.size()) + " notices:";
  for (const auto& n : all)
    out += " [" + n.title + " | " + n.status + " | " + std::to_string(n.fraction) + "]";
  return out;
}

// Waits until the window's `index`th notice tells how its download ended.
std::optional<DownloadNoticeFacts> ended_notice(Driver& d, std::size_t index) {
  // Both live outside the polling lambda: `seen` keeps a copy of the ended notice, and `all` holds
  // the last poll for the failure message. Indexes count from 0 over the notices still shown, so a
  // second download is 1 while the first is not dismissed.
  std::optional<DownloadNoticeFacts> seen;
  std::vector<DownloadNoticeFacts> all;
  // EXPECT, because ASSERT cannot be used in a function that returns a value. After a timeout the
  // result is empty, and callers must check it before use.
  EXPECT_TRUE(d.wait_until(
      [&] {
        all = notices(d);
        if (all.size() > index && ended(all[index])) seen = all[index];
        return seen.has_value();
      },
      30s, [&] { return "notice " + std::to_string(index) + " not ended; " + describe(all); }));
  return seen;
}

// A home folder of the test's own, with the XDG user folders file if given;
// HOME and XDG_CONFIG_HOME point at it while the case runs.
class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-downloads-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs a buffer it may change.
    root = mkdtemp(pattern.data());
    // The home sits one level below the temporary root so that a file that climbs out can still be
    // found: from home/Downloads, "../../.bashrc" would land in root.
    home = root / "home";
    fs::create_directories(home / ".config");
    // Read before the variables are overwritten below. XDG_DATA_HOME is saved too, although it is
    // not set here, because the "Open" case changes it.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
      if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ASSERT_TRUE(standin.listening());
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    // With an error code the removal reports a failure instead of throwing, so clean-up cannot
    // break a case that has passed.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // Replaces the whole file. A line has the form XDG_DOWNLOAD_DIR="$HOME/Incoming"; a case without
  // this file expects its downloads in ~/Downloads.
  void user_dirs(const std::string& lines) {
    std::ofstream(home / ".config/user-dirs.dirs") << lines;
  }

  // Every file under the home folder but the configuration, relative to it.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(home)) {
      const auto rel = fs::relative(e.path(), home).string();
      // The prefix includes the slash, so just the contents of .config are left out and a stray
      // file such as ".configured" would still be listed. Leftover temporary files are listed too.
      if (!e.is_directory() && !rel.starts_with(".config/")) out.push_back(rel);
    }
    // Directory order is unspecified, so the list is sorted for comparison. By bytes a space comes
    // before a dot, which puts "report (1).csv" ahead of "report.csv".
    std::ranges::sort(out);
    return out;
  }

  // Serves `body` at `path` as an attachment with this Content-Disposition.
  void attachment(const std::string& path, const std::string& body,
                  const std::string& disposition) {
    standin.serve(path, body);
    standin.add_header(path, "Content-Disposition", disposition);
  }

  // The app on the downloads page; `body` runs once it has loaded.
  void run(const std::function<void(Driver&)>& body) {
    // The start page is awaited before navigating, so its load is not still under way when the
    // downloads page is asked for. An ASSERT that fails inside `body` leaves that lambda alone;
    // the case itself goes on after run(), which is why cases keep results in outer variables and
    // check them again there.
    const auto ran = run_app([&](Driver& d) {
      ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
      d.app.window("main")->navigate(PAGE);
      ASSERT_TRUE(d.wait_for_page("main", PAGE));
      body(d);
    });
    ASSERT_TRUE(ran.has_value()) << ran.error().message;
  }

  static void follow(Driver& d, const std::string& href, const std::string& name = "") {
    // Dumping through JSON gives quoted and escaped script strings, for example
    // follow("/report.csv", ""), so a quote in an address cannot end the literal. Success means
    // that the script ran, not that a download has started; callers wait for the notice.
    ASSERT_TRUE(d.eval("main", "follow(" + json(href).dump() + ", " + json(name).dump() + ")"));
  }

  fs::path root;
  fs::path home;
  std::vector<std::pair<std::string, std::string>> saved;
  // The test framework builds a new fixture for each case, so replies and headers set by one case
  // do not carry over to the next.
  StandIn standin{{LIVE_PORT}};
};

TEST_F(Downloads, TheSameNameTwiceKeepsTheFirstFileAndNumbersTheSecond) {
  user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
  attachment("/report.csv", "id,value\n1,first\n", "attachment; filename=\"report.csv\"");
  std::optional<DownloadNoticeFacts> first, second;
  // Starts at a count the check does not accept, so a body that stops early cannot pass as a
  // dismissed notice.
  std::size_t after_dismiss = 99;
  run([&](Driver& d) {
    follow(d, "/report.csv");
    first = ended_notice(d, 0);
    ASSERT_TRUE(first);
    // Changed once the first download has ended, so the two files differ and their contents show
    // which download wrote which.
    standin.serve("/report.csv", "id,value\n2,second\n");
    follow(d, "/report.csv");
    second = ended_notice(d, 1);
    // Index 0 is the first download's notice, so the count goes from two to one. Both files are
    // checked afterwards: dismissing a notice must not remove what was saved.
    ASSERT_TRUE(on_main_value(d, [] {
                  return shell::gtk::press_notice_button("main", 0, "Dismiss");
                }).value_or(false));
    EXPECT_TRUE(d.wait_until(
        [&] {
          after_dismiss = notices(d).size();
          return after_dismiss == 1;
        },
        15s, [&] { return std::to_string(after_dismiss) + " notices"; }));
  });
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->title, "report.csv");
  EXPECT_EQ(first->status, "Saved in Incoming");
  EXPECT_EQ(first->buttons, SAVED_BUTTONS);
  EXPECT_FALSE(first->progress_shown);
  EXPECT_EQ(second->title, "report (1).csv");
  EXPECT_EQ(second->buttons, SAVED_BUTTONS);
  EXPECT_EQ(after_dismiss, 1u) << "the dismissed notice leaves the window";
  EXPECT_EQ(files(), (std::vector<std::string>{"Incoming/report (1).csv", "Incoming/report.csv"}));
  EXPECT_EQ(read(home / "Incoming/report.csv"), "id,value\n1,first\n");
  EXPECT_EQ(read(home / "Incoming/report (1).csv"), "id,value\n2,second\n");
}

// "Open" hands the saved file to the desktop's default application for its
// type: here a recorder of the test's own, made the default for CSV in the
// case's own XDG folders (set before GLib first reads them).
TEST_F(Downloads, OpenHandsTheSavedFileToItsDefaultApplication) {
  // The record and the script lie in root, outside the home. The script appends a line each time
  // it runs, so a file opened twice would give two lines and fail the exact comparison at the end.
  const auto record = root / "opened.txt";
  const auto script = root / "record.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  fs::create_directories(home / ".local/share/applications");
  std::ofstream(home / ".local/share/applications/qv-csv-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
      << "Exec=/bin/sh " << script.string() << " %u\nMimeType=text/csv;\n";
  std::ofstream(home / ".config/mimeapps.list")
      << "[Default Applications]\ntext/csv=qv-csv-recorder.desktop\n";
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  attachment("/report.csv", "a,b\n", "attachment; filename=\"report.csv\"");
  std::string opened;
  run([&](Driver& d) {
    follow(d, "/report.csv");
    ASSERT_TRUE(ended_notice(d, 0));
    ASSERT_TRUE(on_main_value(d, [] {
                  return shell::gtk::press_notice_button("main", 0, "Open");
                }).value_or(false));
    // The desktop's own look-ups come first; on a busy machine they take a while.
    EXPECT_TRUE(d.wait_until(
        [&] {
          opened = read(record);
          return !opened.empty();
        },
        30s, [&] { return "nothing recorded in " + record.string(); }));
  });
  // The desktop turns a local file:// URI into the path for the application.
  EXPECT_EQ(opened, (home / "Downloads/report.csv").string() + "\n");
}

TEST_F(Downloads, ADownloadCutOffHalfWayLeavesNoFileAndTheEarlierOneUntouched) {
  // No user folders file: ~/Downloads, which exists already with an earlier copy.
  fs::create_directories(home / "Downloads");
  std::ofstream(home / "Downloads/big.bin") << "earlier";
  // The reply stops after 262144 bytes. The notice is expected to say 50%, so the announced length
  // has to be about twice that; change one and the other must follow. The hold leaves the polling
  // below time to see the half-way state before the failure replaces it.
  StandIn::Reply cut;
  cut.cut_after = 256 * 1024;
  cut.hold_ms = 3000;
  standin.route("/big.bin", cut);
  standin.add_header("/big.bin", "Content-Disposition", "attachment; filename=\"big.bin\"");
  std::optional<DownloadNoticeFacts> during, after;
  run([&](Driver& d) {
    follow(d, "/big.bin");
    std::vector<DownloadNoticeFacts> all;
    EXPECT_TRUE(d.wait_until(
        [&] {
          all = notices(d);
          // Half-way and still going: a notice that already failed keeps its fraction.
          if (!all.empty() && all[0].fraction > 0.4 && all[0].status.starts_with("Downloading"))
            during = all[0];
          return during.has_value();
        },
        15s, [&] { return "not half-way yet; " + describe(all); }));
    after = ended_notice(d, 0);
  });
  ASSERT_TRUE(during) << "no progress was shown";
  EXPECT_EQ(during->title, "big.bin");
  EXPECT_EQ(during->status, "Downloading… 50%");
  EXPECT_TRUE(during->progress_shown);
  EXPECT_EQ(during->buttons, (std::vector<std::string>{"Cancel", "Dismiss"}));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->title, "Download failed: big.bin");
  EXPECT_EQ(after->buttons, std::vector<std::string>{"Dismiss"});
  // The whole list is compared, so a numbered "big (1).bin" left by the failed download would be
  // caught as well.
  EXPECT_EQ(files(), std::vector<std::string>{"Downloads/big.bin"}) << "no temporary file is left";
  EXPECT_EQ(read(home / "Downloads/big.bin"), "earlier");
}

// `name` becomes part of the test's name, so it may hold only letters, digits and underscores, and
// must differ from row to row. `disposition` is the header value as sent.
struct HostileRow {
  const char* name;
  std::string disposition;
};

// Without this the test framework would print the row as raw bytes. It finds the function through
// the row's type, so both must stay in the same namespace.
void PrintTo(const HostileRow& row, std::ostream* os) { *os << row.name; }

class HostileNames : public Downloads, public ::testing::WithParamInterface<HostileRow> {};

// Checks rules that hold for every row instead of exact file names, so a new row needs just a name
// and a header value.
TEST_P(HostileNames, LandInsideTheDownloadFolderUnderASafeName) {
  attachment("/hostile", "payload", GetParam().disposition);
  std::optional<DownloadNoticeFacts> notice;
  run([&](Driver& d) {
    follow(d, "/hostile");
    notice = ended_notice(d, 0);
  });
  ASSERT_TRUE(notice);
  const auto all = files();
  ASSERT_EQ(all.size(), 1u) << "exactly one file, and nowhere else";
  const fs::path saved = home / all[0];
  EXPECT_EQ(saved.parent_path(), home / "Downloads") << all[0];
  const std::string name = saved.filename();
  EXPECT_EQ(notice->title, name);
  EXPECT_FALSE(name.starts_with("."));
  // 255 bytes is the usual limit for one file name on Linux. The longest row asks for 10004
  // characters, which must be shortened for the file to be saved.
  EXPECT_LE(name.size(), 255u);
  // Looks for control characters from 0x00 to 0x1F. Where char is signed, the bytes of non-ASCII
  // UTF-8 are negative; the first test lets them through.
  EXPECT_TRUE(std::ranges::none_of(name, [](char c) { return c >= 0 && c < 0x20; })) << name;
  EXPECT_EQ(read(saved), "payload");
  // files() walks the home alone, so the place that "../../.bashrc" would reach from the download
  // folder is checked separately.
  EXPECT_FALSE(fs::exists(root / ".bashrc"));
}

// In the `filename*=` form the value is percent-encoded, so %0A and %0D decode to a line feed and
// a carriage return inside the name.
INSTANTIATE_TEST_SUITE_P(
    Rows, HostileNames,
    ::testing::Values(HostileRow{"parent_path", "attachment; filename=\"../../.bashrc\""},
                      HostileRow{"newline", "attachment; filename*=UTF-8''evil%0Aname%0D.csv"},
                      HostileRow{"ten_thousand_characters",
                                 "attachment; filename=\"" + std::string(10000, 'n') + ".txt\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Downloads, ABlobWithADownloadNameIsSaved) {
  std::optional<DownloadNoticeFacts> notice;
  run([&](Driver& d) {
    // A blob comes without a Content-Disposition header, so the name is given as the second
    // argument of follow. The doubled backslashes leave \n for the script to turn into line
    // breaks.
    ASSERT_TRUE(d.eval("main",
                       "follow(URL.createObjectURL(new Blob(['a,b\\n1,2\\n'], "
                       "{type: 'text/csv'})), 'export.csv')"));
    notice = ended_notice(d, 0);
  });
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "export.csv");
  EXPECT_EQ(files(), std::vector<std::string>{"Downloads/export.csv"});
  EXPECT_EQ(read(home / "Downloads/export.csv"), "a,b\n1,2\n");
}

// The chooser's dialog is found among the toolkit's windows and answered as
// the user would; the page reports what its input then holds.
TEST_F(Downloads, FileInputsOpenAChooserOverTheWindow) {
  std::ofstream(home / "picked.txt") << "chosen";
  std::vector<DialogFacts> single, multiple;
  json after_cancel, after_choice;
  run([&](Driver& d) {
    // The facts are copied into `seen` while the dialog is open, so they can still be checked once
    // it has closed.
    auto open = [&](const char* id, std::vector<DialogFacts>& seen) {
      ASSERT_TRUE(d.eval("main", std::string("document.getElementById('") + id + "').click()"));
      ASSERT_TRUE(d.wait_until([&] {
        seen = dialogs(d);
        return !seen.empty();
      })) << "no chooser opened";
    };
    // Null means the page has not answered yet. A cancelled chooser answers with an empty array,
    // which is not null, so the wait can tell the two apart.
    auto answered = [&](const char* id) {
      json got;
      EXPECT_TRUE(d.wait_until(
          [&] {
            auto r = d.eval("main", std::string("return window.chosen['") + id + "'] ?? null", 2s);
            if (r && !r->is_null()) got = *r;
            return !got.is_null();
          },
          15s, [&] { return std::string("the page has no answer for ") + id; }));
      return got;
    };
    open("one", single);
    ASSERT_TRUE(on_main_value(d, [] {
                  return shell::gtk::answer_dialog(DialogKind::file_chooser, false);
                }).value_or(false));
    // Waiting for the page's answer here finishes the first chooser before the second is opened,
    // and each list is then expected to hold exactly one dialog.
    after_cancel = answered("one");
    open("many", multiple);
    const std::string picked = (home / "picked.txt").string();
    // Selecting is tried again until it succeeds, and only then is the chooser accepted; otherwise
    // it could be accepted with nothing chosen.
    ASSERT_TRUE(d.wait_until([&] {
      return on_main_value(d, [picked] { return shell::gtk::select_in_chooser(picked); })
          .value_or(false);
    })) << "the chooser never selected the file";
    ASSERT_TRUE(on_main_value(d, [] {
                  return shell::gtk::answer_dialog(DialogKind::file_chooser, true);
                }).value_or(false));
    after_choice = answered("many");
    EXPECT_TRUE(d.wait_until([&] { return dialogs(d).empty(); }));
  });
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].kind, DialogKind::file_chooser);
  EXPECT_EQ(single[0].parent, "main");
  EXPECT_TRUE(single[0].modal);
  EXPECT_FALSE(single[0].select_multiple);
  EXPECT_EQ(single[0].filters.size(), 2u) << "the accept list, then all files";
  EXPECT_EQ(after_cancel, json::array()) << "cancelling gives the page no file";
  ASSERT_EQ(multiple.size(), 1u);
  EXPECT_TRUE(multiple[0].select_multiple);
  EXPECT_EQ(multiple[0].parent, "main");
  // The page is given the bare file name, not the path in the home folder.
  EXPECT_EQ(after_choice, json::array({"picked.txt"}));
}

TEST_F(Downloads, PrintOpensThePrintDialogOverTheWindow) {
  std::vector<DialogFacts> seen;
  // Starts as a failure, so a body that stops before the dialog is answered cannot pass the last
  // check.
  testing::AssertionResult closed = testing::AssertionFailure() << "not run";
  run([&](Driver& d) {
    // From a timer: the page's print() returns only when the dialog closes.
    ASSERT_TRUE(d.eval("main", "setTimeout(() => window.print(), 0)"));
    ASSERT_TRUE(d.wait_until([&] {
      seen = dialogs(d);
      return !seen.empty();
    })) << "no print dialog opened";
    ASSERT_TRUE(on_main_value(d, [] {
                  return shell::gtk::answer_dialog(DialogKind::print, false);
                }).value_or(false));
    closed = d.wait_until([&] { return dialogs(d).empty(); });
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, DialogKind::print);
  EXPECT_EQ(seen[0].parent, "main");
  EXPECT_TRUE(seen[0].modal);
  EXPECT_TRUE(closed);
}

// The locale names a language with a dictionary here (en_US) and one without.
TEST_F(Downloads, SpellCheckingUsesTheLocalesLanguagesThatHaveADictionary) {
  // A colon-separated list in order of preference. It is set before the program starts, so that
  // its spelling set-up sees it.
  setenv("LANGUAGE", "en_US:xx_YY", 1);
  std::optional<shell::gtk::SpellingFacts> facts;
  run([&](Driver& d) { facts = on_main_value(d, [] { return shell::gtk::spelling_facts(); }); });
  // The variable belongs to the whole process, so it is removed before the ASSERT below, which
  // could leave the case early.
  unsetenv("LANGUAGE");
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->enabled);
  // Checks membership only, so further languages in the list do not fail the case.
  EXPECT_NE(std::ranges::find(facts->languages, "en_US"), facts->languages.end());
  EXPECT_EQ(std::ranges::find(facts->languages, "xx_YY"), facts->languages.end());
}

}  // namespace
