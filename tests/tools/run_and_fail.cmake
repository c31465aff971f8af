# Runs a program that must fail: it exits non-zero and its standard error matches a regular
# expression. -DPATH_ENV=<value> runs it with that PATH (e.g. one without ffmpeg on it).
# Run: cmake -DPROGRAM=<exe> -DARGS=<a;b;c> -DEXPECT=<regex> [-DPATH_ENV=<path>] -P run_and_fail.cmake
if(DEFINED PATH_ENV)
  set(ENV{PATH} "${PATH_ENV}")
endif()
execute_process(COMMAND "${PROGRAM}" ${ARGS}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
message("${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} succeeded but should have failed:\n${out}")
endif()
string(REPLACE "\n" " " flat "${err}")
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "the error output does not match: ${EXPECT}")
endif()
if(DEFINED MUST_NOT_EXIST AND EXISTS "${MUST_NOT_EXIST}")
  message(FATAL_ERROR "${MUST_NOT_EXIST} was left behind")
endif()
