#pragma once

#include <string_view>

// QV_LIVE_HOST and QV_BASE_HOST come from the build (see the README).
#ifndef QV_LIVE_HOST
#error "QV_LIVE_HOST must be defined by the build"
#endif

namespace qv {

inline constexpr std::string_view PRODUCT_NAME = "Quorvale Desktop";
inline constexpr std::string_view APP_VERSION = "1.0.0";
inline constexpr std::string_view APP_IDENTIFIER = "com.quorvale.desktop";
inline constexpr std::string_view AUTHORS = "Quorvale LLC";
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view WINDOW_TITLE = "Quorvale";
inline constexpr double WINDOW_WIDTH = 1024.0;
inline constexpr double WINDOW_HEIGHT = 768.0;
inline constexpr std::string_view LIVE_ORIGIN_SLASH = "https://" QV_LIVE_HOST "/";
inline constexpr std::string_view LIVE_ORIGIN = "https://" QV_LIVE_HOST;
inline constexpr std::string_view BASE_HOST = QV_BASE_HOST;
inline constexpr std::string_view BOOTSTRAP_PATH = "/bootstrap.html";
inline constexpr std::string_view APP_URL_SCHEME = "quorvale";

}  // namespace qv
