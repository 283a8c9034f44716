// Linked into the window tests when they run under AddressSanitizer.
//
// Mesa's EGL and GLX loaders dlopen the DRI driver (swrast_dri.so here, which
// llvmpipe lives in) and dlclose it again, during a failed probe or when the
// display closes. Memory the driver keeps until exit is then reported by the
// leak check with frames in an "<unknown module>", which no suppression can
// name. Keeping the driver mapped until the process ends makes those frames
// name the driver, so lsan.supp can list it and nothing else.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" int dlclose(void* handle) {
  using Close = int (*)(void*);
  static const auto real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
      std::strstr(map->l_name, "/dri/") != nullptr &&
      std::strstr(map->l_name, "_dri.so") != nullptr)
    return 0;
  return real(handle);
}
