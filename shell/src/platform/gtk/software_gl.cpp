#include "platform/gtk/software_gl.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "backend/window.hpp"
#include "platform/egl/gl_renderer.hpp"
#include "platform/gtk/gtk_state.hpp"

extern char** environ;

namespace shell::gtk {
namespace {

// The probe's own program: beside our executable (a build tree), or in
// <prefix>/libexec/<our name>/ (an installed program).
constexpr const char* PROBE_PROGRAM = "qv-gl-probe";

// The answer comes in tens of milliseconds; past this the machine keeps the
// full path. The wait is before the toolkit starts, so no loop waits on it.
// Workaround: GTK 4.8 and the engine (2.50 here) pick GL whatever the
// renderer, and on a software one (llvmpipe) every frame is drawn by the CPU
// through GL, slower than cairo. The probe can go once the toolkit and the
// engine choose cairo by themselves on a software renderer.
constexpr int PROBE_TIMEOUT_MS = 2000;

detail::RenderDecision& decision() {
  static detail::RenderDecision d{detail::RenderPath::full, "not decided"};
  return d;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Starts the probe with its answer on `out`: the probe program where it is
// found, else a fork of this process that asks EGL itself (slower: the
// driver's symbols are looked up through every library already loaded, the
// web engine's included). -1 when neither starts.
pid_t start_probe(int out) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::filesystem::path program;
  if (!error) {
    for (const auto& place :
         {self.parent_path() / PROBE_PROGRAM,
          self.parent_path().parent_path() / "libexec" / self.filename() / PROBE_PROGRAM})
      if (access(place.c_str(), X_OK) == 0) {
        program = place;
        break;
      }
  }
  if (!program.empty()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    // The driver's warnings are not the user's business here.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(PROBE_PROGRAM), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (!failed) return pid;
  }
  // Without exec, the child only loads libraries this process has not loaded
  // yet; one that hangs all the same is killed at the timeout.
  const pid_t pid = fork();
  if (pid == 0) {
    auto name = egl::gl_renderer_of_display();
    std::ranges::replace(name, '\n', ' ');
    write_all(out, name + "\n");
    _exit(0);  // no exit handlers, no stdio buffers flushed twice
  }
  return pid;
}

}  // namespace

// In a child, so that the GL driver (for llvmpipe, a compiler) never loads
// into this process: on the light path nothing here touches GL. The answer is
// one line, taken as soon as it is written: the child's teardown overlaps our
// start-up, and the main loop reaps it.
std::optional<std::string> probe_gl_renderer() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = start_probe(pipe_fds[1]);
  close(pipe_fds[1]);
  if (child < 0) {
    close(pipe_fds[0]);
    return std::nullopt;
  }
  std::string answer;
  bool complete = false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(PROBE_TIMEOUT_MS);
  while (!complete) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd fd{pipe_fds[0], POLLIN, 0};
    if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) break;
    char buffer[512];
    // not on the loop: before the toolkit starts; poll() bounds the wait.
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the child ended without a whole line
    answer.append(buffer, static_cast<size_t>(n));
    complete = answer.ends_with('\n');
  }
  close(pipe_fds[0]);
  if (!complete) {
    kill(child, SIGKILL);
    // not on the loop: a child just killed, before the toolkit starts.
    waitpid(child, nullptr, 0);
    return std::nullopt;
  }
  g_child_watch_add(
      child, [](GPid pid, gint, gpointer) noexcept { g_spawn_close_pid(pid); }, nullptr);
  answer.pop_back();
  if (answer.empty()) return std::nullopt;
  return answer;
}

void choose_rendering() {
  const char* wish_text = std::getenv(detail::RENDERER_VARIABLE);
  auto wish = detail::parse_render_wish(wish_text ? wish_text : "");
  if (!wish) {
    g_warning("%s", wish.error().message.c_str());
    wish = detail::RenderWish::automatic;
  }
  std::optional<std::string> renderer;
  const auto started = std::chrono::steady_clock::now();
  if (*wish == detail::RenderWish::automatic) renderer = probe_gl_renderer();
  const auto took =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
  decision() = detail::decide_render_path(*wish, renderer);
  g_debug("rendering: %s (%s); GL probe %.1f ms",
          decision().path == detail::RenderPath::light ? "light" : "full",
          decision().reason.c_str(), took.count());
  // The toolkit reads this when it draws its first window; a value the user
  // set stays.
  if (decision().path == detail::RenderPath::light) g_setenv("GSK_RENDERER", "cairo", FALSE);
}

const detail::RenderDecision& rendering_decision() { return decision(); }

// Read once, when a process first asks for GL: EGL gets a vendor list that
// cannot exist, GLX only the X server's own (indirect) rendering, so neither
// loads a driver into this process.
constexpr std::pair<const char*, const char*> NO_GL_VENDOR[] = {
    {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null/no-vendor.json"},
    {"LIBGL_ALWAYS_INDIRECT", "1"},
};

ToolkitGlHidden::ToolkitGlHidden() {
  const char* toolkit = std::getenv("GSK_RENDERER");
  if (decision().path != detail::RenderPath::light || !toolkit ||
      std::string_view(toolkit) != "cairo")
    return;
  for (const auto& [name, value] : NO_GL_VENDOR) {
    const char* earlier = std::getenv(name);
    saved_.emplace_back(name, earlier ? std::optional<std::string>(earlier) : std::nullopt);
    g_setenv(name, value, TRUE);
  }
}

ToolkitGlHidden::~ToolkitGlHidden() {
  for (const auto& [name, earlier] : saved_) {
    if (earlier)
      g_setenv(name, earlier->c_str(), TRUE);
    else
      g_unsetenv(name);
  }
}

void apply_rendering(WebKitSettings* settings) {
  if (decision().path == detail::RenderPath::light)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace shell::gtk

namespace shell::detail::backend {

std::optional<Rendering> rendering(std::string_view label) {
  auto* window = gtk::window_of(label);
  if (!window) return std::nullopt;
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  if (!renderer) return std::nullopt;
  // "GskCairoRenderer" -> "cairo"
  std::string name = G_OBJECT_TYPE_NAME(renderer);
  if (name.starts_with("Gsk")) name.erase(0, 3);
  if (name.ends_with("Renderer")) name.erase(name.size() - 8);
  for (auto& c : name) c = g_ascii_tolower(c);
  auto* settings = webkit_web_view_get_settings(gtk::web_view_of(window));
  const auto& decided = gtk::rendering_decision();
  return Rendering{decided.path == RenderPath::light, decided.reason, name,
                   webkit_settings_get_hardware_acceleration_policy(settings) !=
                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER};
}

}  // namespace shell::detail::backend
