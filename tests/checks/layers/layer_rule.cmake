# Adds one include line to a file of a copy of shell/src and runs the build's
# layer check (cmake/check_layers.cmake) on the copy: it must stop with
# MESSAGE, or pass when MESSAGE is empty.
#   cmake -DSRC=<shell/src> -DCHECK=<check_layers.cmake> -DFILE=<relative file>
#         -DLINE=<text> -DMESSAGE=<expected> -DOUT=<scratch dir> -P layer_rule.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${OUT})
file(COPY ${SRC}/ DESTINATION ${OUT})
if(FILE)
  file(APPEND ${OUT}/${FILE} "${LINE}\n")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${OUT} -P ${CHECK}
  RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE output)
file(REMOVE_RECURSE ${OUT})
if(MESSAGE)
  string(FIND "${errors}" "${MESSAGE}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "the layer check should stop \"${LINE}\" in ${FILE} with \"${MESSAGE}\"; "
      "status ${status}:\n${errors}")
  endif()
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "the layer check should pass the tree as it is:\n${errors}")
endif()
