#pragma once

#include <string_view>
#include <utility>

// The files the build compiles into the executable (see app/CMakeLists.txt).
namespace qv::embedded {
std::string_view config_json();
std::string_view capability_default_json();
std::string_view bootstrap_html_br();
std::string_view icon_rgba();
std::pair<int, int> icon_rgba_dimensions();
std::string_view extra_trust_pem();
}  // namespace qv::embedded
