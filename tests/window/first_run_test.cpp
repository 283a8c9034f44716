// What a user notices on a first run: a quiet start, with or without a
// session bus, and a window the desktop matches to the desktop entry.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "background_process.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"
#include "waits.hpp"

namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char name[] = "/tmp/qv-first-run-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path); }
};

// The live page, in a colour nothing else in the window has.
constexpr std::array<int, 3> PAGE_RGB = {0x1e, 0x5a, 0xa0};
constexpr const char* PAGE = R"(<!doctype html><meta charset="utf-8"><title>Live stand-in</title>
<style>html, body { margin: 0; height: 100%; background: #1e5aa0; }</style>)";

// The start-up has moved the window to the live page: a page load (a view's
// request, which accepts HTML first) follows the program's probe (its client
// sends no user agent).
bool started_up(const StandIn& standin) {
  bool probed = false;
  for (const auto& r : standin.requests()) {
    if (!r.header("User-Agent"))
      probed = true;
    else if (probed && r.header("Accept").value_or("").starts_with("text/html"))
      return true;
  }
  return false;
}

// Starts the app, lets it show the live page, and ends it as a session would.
ProcessOutcome start_and_quit(const std::map<std::string, std::string>& env,
                              const std::function<void(const std::string& window)>& look = {}) {
  StandIn standin({LIVE_PORT});
  EXPECT_TRUE(standin.listening());
  standin.serve("/", PAGE);
  return run_process({QV_APP_BINARY}, env, [&](pid_t pid) {
    const auto window = wait_for_window(pid);
    EXPECT_TRUE(window.has_value()) << window.error();
    EXPECT_TRUE(wait_for([&] { return started_up(standin); }, 15s));
    // The page has rendered once its colour covers most of the window.
    double share = 0;
    if (window) {
      EXPECT_TRUE(wait_for(
          [&] { return (share = colour_share(*window, PAGE_RGB).value_or(0)) > 0.6; }, 15s,
          [&] { return "the page's colour covers " + std::to_string(share) + " of the window"; },
          100ms));
    }
    if (window && look) look(*window);
    kill(pid, SIGTERM);
  });
}

// An accessibility bus advertised on the X display, as a screen reader's
// session leaves it for programs that have no session bus; the previous
// value comes back afterwards.
class AdvertisedAccessibilityBus {
 public:
  AdvertisedAccessibilityBus() {
    previous_ = output_of("xprop -root -notype AT_SPI_BUS 2>/dev/null");
    const auto address = bus_.read_line();
    EXPECT_FALSE(address.empty());
    std::system(("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS '" + address + "'").c_str());
  }
  ~AdvertisedAccessibilityBus() {
    const auto start = previous_.find('"');
    if (start != std::string::npos && previous_.rfind('"') > start)
      std::system(("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS '" +
                   previous_.substr(start + 1, previous_.rfind('"') - start - 1) + "'")
                      .c_str());
    else
      std::system("xprop -root -remove AT_SPI_BUS");
  }

 private:
  BackgroundProcess bus_{{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}};
  std::string previous_;
};

TEST(FirstRun, NormalStartAndQuitPrintNothing) {
  TempDir runtime;  // no session bus socket in it
  fs::permissions(runtime.path, fs::perms::owner_all, fs::perm_options::replace);
  const std::map<std::string, std::string> no_bus = {{"DBUS_SESSION_BUS_ADDRESS", ""},
                                                     {"XDG_RUNTIME_DIR", runtime.path}};
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    bool advertise_accessibility_bus;
  };
  const Row rows[] = {
      {"without a session bus", no_bus, false},
      {"without a session bus, an accessibility bus on the display", no_bus, true},
      {"with a session bus", {}, false},
  };
  ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
      << "run the window tests with a session bus";
  for (const auto& row : rows) {
    std::optional<AdvertisedAccessibilityBus> advertised;
    if (row.advertise_accessibility_bus) advertised.emplace();
    const auto outcome = start_and_quit(row.env);
    EXPECT_EQ(outcome.exit_status, 0) << row.name;
    EXPECT_EQ(outcome.standard_error, "") << row.name;
  }
}

// A session bus that takes every connection and never says a word, as a
// stuck bus daemon does.
class SilentBus {
 public:
  SilentBus() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = (dir_.path / "bus").string();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 16), 0);
    address_ = "unix:path=" + path;
    thread_ = std::thread([this] {
      for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++reached_)
        held_.push_back(fd);
    });
  }
  ~SilentBus() {
    shutdown(listener_, SHUT_RDWR);  // ends the accept loop
    thread_.join();
    close(listener_);
    for (int fd : held_) close(fd);
  }
  const std::string& address() const { return address_; }
  bool was_reached() const { return reached_ > 0; }

 private:
  TempDir dir_;
  int listener_ = -1;
  std::string address_;
  std::vector<int> held_;
  std::atomic<int> reached_{0};
  std::thread thread_;
};

// A bus that never answers delays the start by the bounded wait only: the
// window opens, the page loads, and the program quits normally, saying why
// it went on without the bus.
TEST(FirstRun, ASessionBusThatNeverAnswersOnlyDelaysTheStart) {
  SilentBus bus;
  const auto outcome = start_and_quit({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_NE(outcome.standard_error.find("the session bus did not answer"), std::string::npos)
      << outcome.standard_error;
  EXPECT_TRUE(bus.was_reached());
}

std::string desktop_entry(const std::string& key) {
  std::ifstream entry(QV_DESKTOP_ENTRY);
  std::string line;
  while (std::getline(entry, line))
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  return {};
}

// _NET_WM_ICON as xprop prints it: width, height, then ARGB pixels, for each size.
std::map<std::pair<unsigned, unsigned>, std::vector<uint32_t>> window_icons(
    const std::string& window) {
  std::istringstream text(
      output_of("xprop -id " + window + " -notype -f _NET_WM_ICON 32c _NET_WM_ICON"));
  std::string word;
  std::vector<uint32_t> values;
  text >> word >> word;  // "_NET_WM_ICON" "="
  while (text >> word) values.push_back(static_cast<uint32_t>(std::stoul(word)));
  std::map<std::pair<unsigned, unsigned>, std::vector<uint32_t>> icons;
  for (size_t at = 0; at + 2 <= values.size();) {
    const size_t w = values[at], h = values[at + 1], n = w * h;
    if (at + 2 + n > values.size()) break;
    icons[{w, h}].assign(values.begin() + at + 2, values.begin() + at + 2 + n);
    at += 2 + n;
  }
  return icons;
}

// The desktop matches a window to its entry by class (StartupWMClass) and
// shows the entry's icon (Icon=, from the icon theme) for it.
TEST(FirstRun, WindowCarriesTheDesktopEntrysIconAndClass) {
  const auto icon_name = desktop_entry("Icon");
  const auto wm_class = desktop_entry("StartupWMClass");
  ASSERT_FALSE(icon_name.empty());
  ASSERT_FALSE(wm_class.empty());
  // The icon installed as the package installs it, in a theme of our own.
  TempDir data;
  const auto apps = data.path / "icons/hicolor/128x128/apps";
  fs::create_directories(apps);
  fs::copy_file(QV_APP_ICON_128, apps / (icon_name + ".png"));
  const char* system_dirs = getenv("XDG_DATA_DIRS");
  const std::string dirs =
      data.path.string() + ":" +
      (system_dirs && *system_dirs ? system_dirs : "/usr/local/share:/usr/share");

  std::string classes;
  std::map<std::pair<unsigned, unsigned>, std::vector<uint32_t>> icons;
  start_and_quit({{"XDG_DATA_DIRS", dirs}}, [&](const std::string& window) {
    classes = output_of("xprop -id " + window + " -notype WM_CLASS");
    icons = window_icons(window);
  });
  EXPECT_EQ(classes, "WM_CLASS = \"" + wm_class + "\", \"" + wm_class + "\"\n");

  GError* error = nullptr;
  GdkPixbuf* png = gdk_pixbuf_new_from_file(QV_APP_ICON_128, &error);
  ASSERT_NE(png, nullptr) << error->message;
  const int width = gdk_pixbuf_get_width(png), height = gdk_pixbuf_get_height(png);
  ASSERT_TRUE(icons.contains({width, height})) << "sizes shown: " << icons.size();
  const auto& shown = icons.at({width, height});
  // Opaque pixels compare exactly (the others may be rounded on the way).
  const guchar* pixels = gdk_pixbuf_read_pixels(png);
  const int stride = gdk_pixbuf_get_rowstride(png);
  const bool alpha = gdk_pixbuf_get_has_alpha(png);
  int opaque = 0, differ = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * (alpha ? 4 : 3);
      if (alpha && p[3] != 255) continue;
      ++opaque;
      const uint32_t argb = 0xff000000u | (p[0] << 16) | (p[1] << 8) | p[2];
      if (shown[y * width + x] != argb) ++differ;
    }
  g_object_unref(png);
  EXPECT_GT(opaque, 0);
  EXPECT_EQ(differ, 0) << "of " << opaque << " opaque pixels";
}

}  // namespace
