# Runs emberlattix validate and checks its exit status and what it prints: its standard output,
# then its standard error (lines joined with blanks), must match EXPECT (a regular expression) and
# must not match REJECT.
# Run: cmake -DPROGRAM=<emberlattix> -DARGS=<a;b;c> -DSTATUS=<0|1|2> -DEXPECT=<regex>
#            [-DREJECT=<regex>] [-DSKIP_77=1] -P run_validate.cmake
execute_process(COMMAND "${PROGRAM}" ${ARGS}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
message("${out}${err}")
# tools/run-under-wine.sh answers 77 where wine cannot start; the test reports it as skipped.
if(status EQUAL 77 AND DEFINED SKIP_77)
  message("skipped: wine cannot run here")
  return()
endif()
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}, not ${STATUS}:\n${err}")
endif()
string(REPLACE "\n" " " flat "${out} ${err}")
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "the output does not match: ${EXPECT}\n${err}")
endif()
if(DEFINED REJECT AND flat MATCHES "${REJECT}")
  message(FATAL_ERROR "the output matches what it must not: ${REJECT}")
endif()
