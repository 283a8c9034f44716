# URL parser tests: WPT tables read at test time from QV_WPT_URL_DIR (skipped
# when it is missing); the expected failures depend on the ICU found.
add_executable(url_wpt_test ${CMAKE_CURRENT_LIST_DIR}/url_wpt_test.cpp)
target_include_directories(url_wpt_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support)
target_link_libraries(url_wpt_test PRIVATE qv_url GTest::gtest_main nlohmann_json::nlohmann_json
                                           Threads::Threads)
target_compile_definitions(url_wpt_test PRIVATE
  QV_WPT_URL_DIR="${QV_WPT_URL_DIR}")
gtest_discover_tests(url_wpt_test DISCOVERY_MODE PRE_TEST)
