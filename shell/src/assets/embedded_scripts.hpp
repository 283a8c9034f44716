#pragma once

#include <string_view>

// Page-side scripts under shell/js, compiled in by qv_embed.
namespace shell::embedded {
std::string_view page_interface_js();
std::string_view deep_link_js();
std::string_view opener_js();
}  // namespace shell::embedded
