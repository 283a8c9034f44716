# WHATWG URL parser (qv_url). Included from shell/CMakeLists.txt.
find_package(ICU REQUIRED COMPONENTS uc)

add_library(qv_url STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/url/url_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/url/url_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/url/url_idna.cpp
)
target_include_directories(qv_url PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_compile_features(qv_url PUBLIC cxx_std_23)
target_link_libraries(qv_url PRIVATE ICU::uc)
set_target_properties(qv_url PROPERTIES POSITION_INDEPENDENT_CODE ON)
