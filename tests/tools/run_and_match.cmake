# Runs a program and checks that it exits 0 and that its standard output matches a regular
# expression (CTest's own PASS_REGULAR_EXPRESSION would ignore the exit status).
# Run: cmake -DPROGRAM=<exe> -DARGS=<a;b;c> -DEXPECT=<regex> -P run_and_match.cmake
execute_process(COMMAND "${PROGRAM}" ${ARGS}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}:\n${err}")
endif()
string(REPLACE "\n" " " flat "${out}")
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "the output does not match: ${EXPECT}")
endif()
