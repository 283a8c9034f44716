// Where the memory goes, side by side in one run: the app, a bare GTK 4 +
// WebKitGTK 6.0 window (default and drawn the light way) and `chromium --app`,
// each loading the same page from the HTTPS stand-in. Per variant, PSS of the
// whole process tree 5 s and 30 s after the page's load, split by process
// role (UI, web, network, ...) and by what the pages are (heap, engine code,
// GL driver, fonts, ...), and the web processes per window. Each build of the
// app also runs with two more windows (New Window, a real Ctrl+N), which gives
// what a window costs. Medians of several runs, variants taking turns.
//   memory_bench [--detail] [RUNS] [LABEL=BINARY[,VAR=VALUE...] ...]
// --detail also prints, for each variant's first run, each process's largest
// mappings. Each LABEL=BINARY adds a build of the app (another commit's, say) with the
// environment given, so a change is measured against the same run's others.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "median.hpp"
#include "process.hpp"
#include "process_tree.hpp"
#include "standin.hpp"

namespace {

constexpr int LIVE_PORT = 47843;  // the bench build's live origin
// When the tree is read, after the (last) load: settled, and at rest.
constexpr std::array<std::chrono::seconds, 2> READ_AT = {5s, 30s};
constexpr int MORE_WINDOWS = 2;  // the app's variants with more windows
const char* const CHROMIUM = "/usr/bin/chromium";

enum Kind { heap, engine, gl, icu, fonts, shared, files, KINDS };
constexpr std::array<const char*, KINDS> KIND_NAMES = {
    "heap and anon", "engine code",   "GL driver",  "ICU data",
    "fonts",         "shared memory", "other files"};
// Every string role_of can return must be here, as the report prints only these columns; a role
// left out would count in the total alone.
const std::vector<std::string> ROLES = {"UI", "web", "network", "GPU", "other"};

struct Variant {
  std::string name;
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;  // "" removes the variable
  int more_windows = 0;                    // opened with Ctrl+N after the start
};

bool detail = false;

struct Sample {
  std::map<std::string, double> role_mb;
  std::array<double, KINDS> kind_mb{};
  double total_mb = 0;
  int processes = 0;
  int web_processes = 0;
};
using Samples = std::array<Sample, READ_AT.size()>;

// Reads to the end of the stream because files in /proc report a size of 0. A file that cannot be
// opened, as for a process that has gone, gives an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The engine's helpers by executable name, the browser's by its --type switch.
std::string role_of(pid_t pid) {
  std::string cmdline = read_all("/proc/" + std::to_string(pid) + "/cmdline");
  std::ranges::replace(cmdline, '\0', ' ');
  const std::string exe = cmdline.substr(0, cmdline.find(' '));
  if (exe.ends_with("WebKitWebProcess")) return "web";
  if (exe.ends_with("WebKitNetworkProcess")) return "network";
  if (exe.ends_with("WebKitGPUProcess")) return "GPU";
  const auto type = cmdline.find("--type=");
  if (type == std::string::npos)
    return exe.ends_with("bwrap") || exe.ends_with("dbus-proxy") ? "other" : "UI";
  // Skips the 7 characters of "--type=" and stops at the next space: with the switch at 20 and the
  // space at 35, 8 characters are taken, "renderer". With no space after it, substr runs to the
  // end.
  const std::string name = cmdline.substr(type + 7, cmdline.find(' ', type) - type - 7);
  if (name == "renderer") return "web";
  if (name == "gpu-process") return "GPU";
  if (name == "utility" && cmdline.find("NetworkService") != std::string::npos) return "network";
  return "other";
}

// The first match wins, so the order of the tests matters. /dev/dri/renderD128 also contains
// "/dri/" and must be tested as shared memory first, and a libEGL under /usr/lib/chromium/ must be
// caught as GL driver before the engine test.
Kind kind_of(const std::string& name) {
  const auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
  if (name.empty() || name.starts_with("[heap]") || name.starts_with("[anon") ||
      name.starts_with("[stack"))
    return heap;
  if (has("/memfd:") || has("/dev/shm") || has("SYSV") || has("/dev/dri") || has("dmabuf") ||
      has("[anon_shmem]"))
    return shared;
  if (has("/dri/") || has("libLLVM") || has("libgallium") || has("libEGL") || has("libGL") ||
      has("libgbm") || has("libvulkan") || has("libglapi") || has("swiftshader") ||
      has("libvk_swiftshader") || has("libdrm"))
    return gl;
  if (has("libicudata")) return icu;
  if (has("webkitgtk") || has("javascriptcore") || has("WebKit") || has("/usr/lib/chromium/"))
    return engine;
  if (has("/fonts/") || has("fontconfig") || name.ends_with(".ttf") || name.ends_with(".otf") ||
      name.ends_with(".ttc"))
    return fonts;
  return files;
}

// Pss of each mapping of `pid`, added to `kinds` and to `by_name`; the
// process's whole Pss.
double add_mappings(pid_t pid, std::array<double, KINDS>& kinds,
                    std::map<std::string, double>& by_name) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line, name;
  double total = 0;
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    // A header line precedes each mapping's fields, so name is still the mapping this figure
    // belongs to. The colon keeps out Pss_Dirty and similar lines, which would count pages twice;
    // "Pss: 2048 kB" adds 2 MB.
    if (line.starts_with("Pss:")) {
      const double mb = std::atol(line.c_str() + 4) / 1024.0;
      kinds[kind_of(name)] += mb;
      by_name[name.empty() ? "[anon]" : name] += mb;
      total += mb;
      continue;
    }
    // A mapping's header: "start-end perms offset dev inode   [name]".
    if (!std::isxdigit(static_cast<unsigned char>(line[0])) || line.find('-') > 16 ||
        line.find(':') < line.find(' '))
      continue;
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode;
    fields >> range >> perms >> offset >> device >> inode;
    // getline leaves name untouched when nothing follows the inode, so without this the previous
    // mapping's name would collect the anonymous memory.
    name.clear();  // an anonymous mapping has none
    std::getline(fields >> std::ws, name);
  }
  return total;
}

void print_largest(pid_t pid, const std::string& role, double total,
                   const std::map<std::string, double>& by_name) {
  std::vector<std::pair<double, std::string>> largest;
  for (const auto& [name, mb] : by_name) largest.emplace_back(mb, name);
  std::ranges::sort(largest, std::greater{});
  std::printf("  %s %d: %.1f MB:", role.c_str(), static_cast<int>(pid), total);
  for (size_t i = 0; i < std::min<size_t>(12, largest.size()); ++i)
    std::printf(" %s %.1f;", std::filesystem::path(largest[i].second).filename().c_str(),
                largest[i].first);
  std::printf("\n");
}

Sample measure(bool print) {
  Sample s;
  for (const pid_t pid : tree_pids(getpid())) {
    if (pid == getpid()) continue;
    std::map<std::string, double> by_name;
    const double mb = add_mappings(pid, s.kind_mb, by_name);
    if (print) print_largest(pid, role_of(pid), mb, by_name);
    const auto role = role_of(pid);
    s.role_mb[role] += mb;
    s.total_mb += mb;
    ++s.processes;
    if (role == "web") ++s.web_processes;
  }
  return s;
}

int loads(const StandIn& standin) {
  return static_cast<int>(std::ranges::count_if(
      standin.requests(), [](const StandIn::Request& r) { return r.path == "/loaded"; }));
}

// Ctrl+N as a real key press into the first visible window of `pid`.
bool press_new_window(pid_t pid) {
  const std::string command = "id=$(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                              " | head -n1) && [ -n \"$id\" ] && timeout 10 xdotool "
                              "windowactivate --sync $id key --clearmodifiers ctrl+n";
  return std::system(command.c_str()) == 0;
}

bool wait_loads(const StandIn& standin, int count, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (loads(standin) < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  return loads(standin) >= count;
}

// Every process this one started, and theirs: orphans come to us (we are a
// subreaper), so nothing a variant left behind weighs on the next one.
void end_descendants() {
  for (int signal : {SIGTERM, SIGKILL}) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      auto pids = tree_pids(getpid());
      std::erase(pids, getpid());
      std::erase_if(pids, [](pid_t pid) {
        return read_all("/proc/" + std::to_string(pid) + "/stat").find(") Z ") != std::string::npos;
      });
      if (pids.empty() || std::chrono::steady_clock::now() > deadline) {
        if (signal == SIGKILL || pids.empty()) break;
        for (pid_t pid : pids) kill(pid, SIGKILL);
        break;
      }
      for (pid_t pid : pids) kill(pid, signal);
      std::this_thread::sleep_for(100ms);
    }
  }
}

// Takes the status of any child, so it is called only after run_process has returned. It stops
// when the children left are still running, or when there are none.
void reap_orphans() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

std::optional<Samples> run_once(const Variant& variant, const std::string& page, bool print) {
  char folder[] = "/tmp/memory-bench-XXXXXX";
  if (!mkdtemp(folder)) return std::nullopt;
  auto env = variant.env;
  // A fresh profile each run: no cache from the run before.
  for (const auto& [variable, part] :
       {std::pair{"HOME", "home"}, std::pair{"XDG_DATA_HOME", "data"},
        std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_CONFIG_HOME", "config"}})
    env[variable] = std::string(folder) + "/" + part;
  auto argv = variant.argv;
  for (auto& arg : argv)
    if (arg == "@profile") arg = std::string("--user-data-dir=") + folder + "/chromium";
  StandIn standin({LIVE_PORT});
  if (!standin.listening()) return std::nullopt;
  standin.serve("/", read_all(std::string(QV_TEST_PAGES_DIR) + "/" + page));
  std::optional<Samples> samples;
  run_process(
      argv, env,
      [&](pid_t pid) {
        bool loaded = wait_loads(standin, 1, 60s);
        // The app's start loads the live page again after the bootstrap page;
        // each window is opened once the one before has loaded and settled.
        for (int w = 0; loaded && w < variant.more_windows; ++w) {
          std::this_thread::sleep_for(2s);
          const int before = loads(standin);
          loaded = press_new_window(pid) && wait_loads(standin, before + 1, 30s);
        }
        if (loaded) {
          const auto last_load = std::chrono::steady_clock::now();
          Samples read;
          for (size_t i = 0; i < READ_AT.size(); ++i) {
            std::this_thread::sleep_until(last_load + READ_AT[i]);
            if (print)
              std::printf("%s, %s, %lld s:\n", variant.name.c_str(), page.c_str(),
                          static_cast<long long>(READ_AT[i].count()));
            read[i] = measure(print);
          }
          samples = read;
        }
        end_descendants();
      },
      180s);
  reap_orphans();
  std::filesystem::remove_all(folder);
  return samples;
}

// "label=binary,VAR=value,..."
std::optional<Variant> app_variant(const std::string& spec) {
  // Only the first '=' ends the label. "old=/opt/app,QV_RENDERER=full" gives the name old, the
  // binary /opt/app and QV_RENDERER set to full in place of the default removal, while
  // GSK_RENDERER stays removed.
  const auto equals = spec.find('=');
  if (equals == std::string::npos) return std::nullopt;
  Variant variant{spec.substr(0, equals), {}, {{"GSK_RENDERER", ""}, {"QV_RENDERER", ""}}};
  std::istringstream rest(spec.substr(equals + 1));
  std::string part;
  std::getline(rest, part, ',');
  variant.argv = {part};
  while (std::getline(rest, part, ','))
    if (const auto at = part.find('='); at != std::string::npos)
      variant.env[part.substr(0, at)] = part.substr(at + 1);
  return variant;
}

Sample median_of(const std::vector<Sample>& list) {
  Sample m;
  const auto of = [&](auto get) {
    std::vector<double> values;
    for (const auto& s : list) values.push_back(get(s));
    return median(values);
  };
  m.total_mb = of([](const Sample& s) { return s.total_mb; });
  m.processes = static_cast<int>(of([](const Sample& s) { return double(s.processes); }));
  m.web_processes = static_cast<int>(of([](const Sample& s) { return double(s.web_processes); }));
  for (const auto& role : ROLES)
    m.role_mb[role] = of([&](const Sample& s) {
      const auto it = s.role_mb.find(role);
      return it == s.role_mb.end() ? 0.0 : it->second;
    });
  for (int k = 0; k < KINDS; ++k) m.kind_mb[k] = of([&](const Sample& s) { return s.kind_mb[k]; });
  return m;
}

double total_of(const std::vector<Variant>& variants, const std::vector<Sample>& medians,
                const std::string& name) {
  const auto it = std::ranges::find_if(variants, [&](const Variant& v) { return v.name == name; });
  return it == variants.end() ? 0 : medians[it - variants.begin()].total_mb;
}

// One table per reading: samples[v][run][reading].
void report(const std::string& page, const std::vector<Variant>& variants,
            const std::vector<std::vector<Samples>>& samples) {
  for (size_t at = 0; at < READ_AT.size(); ++at) {
    std::vector<Sample> medians;
    for (const auto& runs : samples) {
      std::vector<Sample> list;
      for (const auto& run : runs) list.push_back(run[at]);
      medians.push_back(median_of(list));
    }
    const double browser = total_of(variants, medians, "chromium --app");
    const double bare = total_of(variants, medians, "bare window, default");
    std::printf("\n### Page %s: PSS in MB, medians, %lld s after the load\n\n", page.c_str(),
                static_cast<long long>(READ_AT[at].count()));
    std::printf(
        "| variant | runs | windows | web processes | processes | total | / chromium --app "
        "| / bare window |");
    for (const auto& role : ROLES) std::printf(" %s |", role.c_str());
    std::printf("\n|---|---|---|---|---|---|---|---|");
    for (size_t i = 0; i < ROLES.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (size_t v = 0; v < variants.size(); ++v) {
      const auto& m = medians[v];
      std::printf("| %s | %zu | %d | %d | %d | %.0f | %.2f | %.2f |", variants[v].name.c_str(),
                  samples[v].size(), 1 + variants[v].more_windows, m.web_processes, m.processes,
                  m.total_mb, browser > 0 ? m.total_mb / browser : 0,
                  bare > 0 ? m.total_mb / bare : 0);
      for (const auto& role : ROLES) std::printf(" %.1f |", m.role_mb.at(role));
      std::printf("\n");
    }
    // What each window past the first costs: the same build with and without them.
    for (size_t v = 0; v < variants.size(); ++v) {
      if (!variants[v].more_windows) continue;
      const auto& name = variants[v].name;
      const double one = total_of(variants, medians, name.substr(0, name.find(',')));
      if (one > 0)
        std::printf("\n%s: %.1f MB per window past the first", name.c_str(),
                    (medians[v].total_mb - one) / variants[v].more_windows);
    }
    std::printf("\n\n| variant |");
    for (const auto* kind : KIND_NAMES) std::printf(" %s |", kind);
    std::printf("\n|---|");
    for (int k = 0; k < KINDS; ++k) std::printf("---|");
    std::printf("\n");
    for (size_t v = 0; v < variants.size(); ++v) {
      std::printf("| %s |", variants[v].name.c_str());
      for (int k = 0; k < KINDS; ++k) std::printf(" %.1f |", medians[v].kind_mb[k]);
      std::printf("\n");
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "--detail") detail = true, ++first;
  const int runs = argc > first ? std::max(1, std::atoi(argv[first])) : 5;
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const std::string url = "https://127.0.0.1:" + std::to_string(LIVE_PORT) + "/";
  const std::map<std::string, std::string> no_renderer{{"GSK_RENDERER", ""}, {"QV_RENDERER", ""}};
  std::vector<Variant> variants = {
      {"bare window, default", {QV_BARE_WINDOW, url, QV_TEST_CERT}, no_renderer},
      {"bare window, light", {QV_BARE_WINDOW, url, QV_TEST_CERT, "--light"}, no_renderer},
      {"app", {QV_APP_BINARY}, no_renderer},
  };
  for (int i = first + 1; i < argc; ++i) {
    if (auto variant = app_variant(argv[i]))
      variants.push_back(*variant);
    else
      std::fprintf(stderr, "not LABEL=BINARY[,VAR=VALUE...]: %s\n", argv[i]);
  }
  // Each build of the app again, with more windows.
  for (size_t v = 2, builds = variants.size(); v < builds; ++v) {
    auto more = variants[v];
    more.name += ", " + std::to_string(1 + MORE_WINDOWS) + " windows";
    more.more_windows = MORE_WINDOWS;
    variants.push_back(more);
  }
  if (access(CHROMIUM, X_OK) == 0) {
    // The stand-in's certificate is not in the browser's store, and as root
    // the browser's sandbox cannot start (the engine's is off there too).
    Variant browser{
        "chromium --app",
        {CHROMIUM, "--app=" + url, "@profile", "--no-first-run", "--no-default-browser-check",
         "--password-store=basic", "--ignore-certificate-errors"},
        {}};
    if (geteuid() == 0) browser.argv.push_back("--no-sandbox");
    variants.push_back(browser);
  } else {
    std::fprintf(stderr, "%s is not installed: no browser to compare with\n", CHROMIUM);
  }

  for (const std::string page : {"index.html", "app.html"}) {
    std::vector<std::vector<Samples>> samples(variants.size());
    for (int round = 0; round < runs; ++round)
      for (size_t v = 0; v < variants.size(); ++v) {
        if (auto s = run_once(variants[v], page, detail && round == 0))
          samples[v].push_back(*s);
        else
          std::fprintf(stderr, "%s, %s: run %d did not load\n", variants[v].name.c_str(),
                       page.c_str(), round + 1);
      }
    report(page, variants, samples);
  }
  return 0;
}
