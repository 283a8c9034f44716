# Compiles one line, #include "<HEADER>", with a layer's own include path, and
# checks that the header is found or, for an upward or across include, that
# the compiler finds no such file.
#   cmake -DCXX=<compiler> -DDIRS=<dir|dir|...> -DHEADER=<path> -DEXPECT=found|missing
#         -DOUT=<scratch dir> -P include_probe.cmake
cmake_policy(VERSION 3.25)
string(REPLACE "|" ";" dirs "${DIRS}")
set(flags -std=c++23 -fsyntax-only)
foreach(dir IN LISTS dirs)
  list(APPEND flags -I${dir})
endforeach()
file(MAKE_DIRECTORY ${OUT})
string(MAKE_C_IDENTIFIER "${HEADER}" name)
set(probe ${OUT}/${name}.cpp)
file(WRITE ${probe} "#include \"${HEADER}\"\n")
execute_process(COMMAND ${CXX} ${flags} ${probe} RESULT_VARIABLE status ERROR_VARIABLE errors)
string(REGEX MATCH "${name}\\.cpp:1:[0-9]+: fatal error: ${HEADER}: No such file" not_found "${errors}")
if(EXPECT STREQUAL "found" AND NOT status EQUAL 0)
  message(FATAL_ERROR "\"${HEADER}\" should compile with ${DIRS}:\n${errors}")
elseif(EXPECT STREQUAL "missing" AND NOT not_found)
  message(FATAL_ERROR "\"${HEADER}\" should not be found with ${DIRS} (status ${status}):\n${errors}")
endif()
