#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>

// Where a copy of this build run by the user `uid` listens: in that user's own
// folder, made in the build's QV_INSTANCE_DIR.
inline std::string instance_folder(uid_t uid = geteuid()) {
  return std::string(QV_INSTANCE_DIR) + "/com_quorvale_desktop_si-" + std::to_string(uid);
}
inline std::string instance_endpoint(uid_t uid = geteuid()) {
  return instance_folder(uid) + "/com_quorvale_desktop_si.sock";
}
