#include "shell/uuid.hpp"

#include <glib.h>

namespace shell {

std::string random_uuid() {
  char* text = g_uuid_string_random();
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace shell
