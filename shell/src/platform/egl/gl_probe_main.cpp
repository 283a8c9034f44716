// qv-gl-probe: prints the display's GL renderer as one line, for the shell to
// read before its toolkit starts. A small program of its own, because loading
// the GL driver into a process that already holds the web engine's libraries
// takes two to three times as long.
#include <cstdio>
#include <string>

#include "platform/egl/gl_renderer.hpp"

int main() {
  std::string name = shell::egl::gl_renderer_of_display();
  for (auto& c : name)
    if (c == '\n') c = ' ';
  std::printf("%s\n", name.c_str());
  return name.empty() ? 1 : 0;
}
