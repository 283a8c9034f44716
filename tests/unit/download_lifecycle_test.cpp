// One download's life as every backend gets it: the engine's reports in, the
// engine's and the notice's work out. The file work is recorded, not done.
#include "downloads/download_lifecycle.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace {

namespace dl = shell::detail::downloads;

// What the file work saw and what it answers; one test at a time.
struct Files {
  bool reserve_fails = false;
  bool place_fails = false;
  std::vector<std::string> discarded;
  std::vector<std::string> placed;
};
// The file hooks are plain functions without captures, so they share their state through this
// global; SetUp resets it, or one test's records would reach the next.
Files files;

std::expected<std::string, std::string> folder() { return "/home/u/Downloads"; }
std::expected<std::string, std::string> reserve(const std::string& folder) {
  if (files.reserve_fails) return std::unexpected("no folder");
  return folder + "/.tmp-1";
}
std::expected<std::string, std::string> place(const std::string& temporary,
                                              const std::string& folder, const std::string& name) {
  if (files.place_fails) return std::unexpected("disk full");
  // Only a successful placing is recorded, by its temporary path; the caller gets the final path,
  // such as /home/u/Downloads/_report.pdf.
  files.placed.push_back(temporary);
  return folder + "/" + name;
}
void discard(const std::string& temporary) { files.discarded.push_back(temporary); }

struct Lifecycle : ::testing::Test {
  std::deque<std::function<void()>> main;  // what waits for the main thread
  std::optional<std::string> destination;
  bool cancelled = false;
  std::optional<std::string> saved;
  // Empty while no failure has been reported, which keeps that case apart from a failure that was
  // not the user's.
  std::optional<bool> failed_by_user;
  std::shared_ptr<dl::Download> download;

  void SetUp() override {
    files = {};
    dl::DownloadHooks hooks;
    hooks.files = {folder, reserve, place, discard};
    // The work runs at once, but its continuation waits in `main` until run_main, so a test can
    // act between the two.
    hooks.in_worker = [this](std::function<void()> work, std::function<void()> then) {
      work();
      main.push_back(std::move(then));
    };
    hooks.set_destination = [this](const std::string& path) { destination = path; };
    hooks.cancel = [this] { cancelled = true; };
    hooks.progress = [](double, std::uint64_t) {};
    hooks.saved = [this](const std::string& path) { saved = path; };
    hooks.failed = [this](const std::string&, bool by_user) { failed_by_user = by_user; };
    hooks.partial_suffixes = {".part"};
    download = std::make_shared<dl::Download>(std::move(hooks));
  }
  void run_main() {
    while (!main.empty()) {
      // Taken off the queue before it runs, because a task may queue more work; the loop goes on
      // until that is done too.
      auto task = std::move(main.front());
      main.pop_front();
      task();
    }
  }
};

TEST_F(Lifecycle, CompletedReachesItsSafeName) {
  // The name is answered at once, before the reservation is reported back, and has no slash left
  // that could lead out of the folder.
  EXPECT_EQ(download->destination_asked("../report.pdf"), "_report.pdf");
  EXPECT_FALSE(destination) << "the engine waits until the folder is reserved";
  run_main();
  ASSERT_TRUE(destination);
  download->finished();
  run_main();
  EXPECT_EQ(files.placed, (std::vector<std::string>{*destination}));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->ends_with("/_report.pdf")) << *saved;
  EXPECT_TRUE(files.discarded.empty());
  EXPECT_FALSE(failed_by_user);
}

TEST_F(Lifecycle, CancelledByTheUserLeavesNothing) {
  download->destination_asked("a.zip");
  run_main();
  download->failed(true);
  download->finished();  // the engine says so after a failure too
  run_main();
  EXPECT_EQ(failed_by_user, true);
  EXPECT_TRUE(files.placed.empty());
  // The reserved path is /home/u/Downloads/.tmp-1; the partial file beside it, .tmp-1.part, is
  // discarded first. The late finished() adds no placing and no second discard.
  EXPECT_EQ(files.discarded, (std::vector<std::string>{*destination + ".part", *destination}));
  EXPECT_FALSE(saved);
}

TEST_F(Lifecycle, NoFolderCancelsAndIsNotTheUsers) {
  files.reserve_fails = true;
  download->destination_asked("a.zip");
  run_main();
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(destination);
  download->failed(true);  // our own cancel, as the engine reports it
  // The engine's true becomes false because the download itself asked for this cancel when the
  // reservation failed.
  EXPECT_EQ(failed_by_user, false);
}

TEST_F(Lifecycle, EndedWhileReservingDiscardsTheReservedFile) {
  download->destination_asked("a.zip");
  // The reservation has already succeeded and only its continuation is pending. That must not hand
  // the path to an engine that has ended, so both .tmp-1 and .tmp-1.part are discarded instead.
  download->failed(true);
  run_main();
  EXPECT_FALSE(destination);
  EXPECT_EQ(files.discarded.size(), 2u);
  EXPECT_EQ(failed_by_user, true);
}

TEST_F(Lifecycle, NotPlacedIsAFailure) {
  files.place_fails = true;
  download->destination_asked("a.zip");
  run_main();
  download->finished();
  run_main();
  // The engine did its part, but the file could not be put in place: this is reported as a failure
  // that is not the user's, and the temporary files go.
  EXPECT_EQ(failed_by_user, false);
  EXPECT_FALSE(saved);
  EXPECT_EQ(files.discarded.size(), 2u);
}

}  // namespace
