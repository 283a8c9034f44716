#pragma once

#include <string_view>

// The hosts come from the build (see the README); the rest from quorvale.json,
// read by the build (app/CMakeLists.txt), so that nothing here restates it.
#if !defined(QV_LIVE_HOST) || !defined(QV_MAIN_WINDOW_LABEL)
#error "the build defines the program's constants"
#endif

namespace qv {

inline constexpr std::string_view PRODUCT_NAME = QV_PRODUCT_NAME;
// The first configured window.
inline constexpr std::string_view MAIN_WINDOW_LABEL = QV_MAIN_WINDOW_LABEL;
inline constexpr std::string_view WINDOW_TITLE = QV_MAIN_WINDOW_TITLE;
inline constexpr double WINDOW_WIDTH = QV_MAIN_WINDOW_WIDTH;
inline constexpr double WINDOW_HEIGHT = QV_MAIN_WINDOW_HEIGHT;
inline constexpr std::string_view LIVE_ORIGIN_SLASH = "https://" QV_LIVE_HOST "/";
inline constexpr std::string_view LIVE_ORIGIN = "https://" QV_LIVE_HOST;
inline constexpr std::string_view BASE_HOST = QV_BASE_HOST;
inline constexpr std::string_view BOOTSTRAP_PATH = "/bootstrap.html";

}  // namespace qv
