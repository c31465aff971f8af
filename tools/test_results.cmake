# Counts what one ctest run tested, for tools/test.sh: every GoogleTest case that ran, and every
# other test (a command) as one.
#
#   cmake -DLOG=<ctest output> -DRESULTS=<folder of the suites' JSON> -P tools/test_results.cmake
#
# Prints "counts <passed> <failed> <skipped>", then one "failed <name>" line per failure.
#
# A GoogleTest program runs each suite as one test named "<program>/<Suite>.*", or a long suite as
# a few named "<program>/<Suite>.*:<part>/<parts>" (tests/register_suites.cmake), that write their
# cases' results into RESULTS; its cases are counted from there, so that grouping them changes
# neither the figure nor which failure is named. The folder must hold this run's results only
# (tools/test.sh empties it first). A suite test that failed without a failing case (a crash
# before the results were written, a time limit, a leak report at exit) counts as one failure of
# its own.

if(NOT DEFINED LOG OR NOT DEFINED RESULTS)
  message(FATAL_ERROR "usage: cmake -DLOG=<ctest output> -DRESULTS=<folder> -P test_results.cmake")
endif()

set(passed 0)
set(failed 0)
set(skipped 0)
set(failures "")

# Adds the cases of one suite's JSON; sets case_failures in the caller to how many failed.
function(count_cases json)
  file(READ "${json}" document)
  set(p 0)
  set(f 0)
  set(s 0)
  set(names "")
  string(JSON suite_count ERROR_VARIABLE error LENGTH "${document}" testsuites)
  if(error)
    set(suite_count 0)
  endif()
  if(suite_count GREATER 0)
    math(EXPR last_suite "${suite_count} - 1")
    foreach(i RANGE ${last_suite})
      string(JSON suite GET "${document}" testsuites ${i} name)
      string(JSON case_count LENGTH "${document}" testsuites ${i} testsuite)
      if(case_count EQUAL 0)
        continue()
      endif()
      math(EXPR last_case "${case_count} - 1")
      foreach(j RANGE ${last_case})
        string(JSON case GET "${document}" testsuites ${i} testsuite ${j} name)
        string(JSON status GET "${document}" testsuites ${i} testsuite ${j} status)
        string(JSON result GET "${document}" testsuites ${i} testsuite ${j} result)
        string(JSON case_failures ERROR_VARIABLE no_failures
               LENGTH "${document}" testsuites ${i} testsuite ${j} failures)
        if(NOT status STREQUAL "RUN")
          # A disabled case: not run, so neither passed nor skipped.
        elseif(NOT no_failures AND case_failures GREATER 0)
          math(EXPR f "${f} + 1")
          list(APPEND names "${suite}.${case}")
        elseif(result STREQUAL "SKIPPED")
          math(EXPR s "${s} + 1")
        else()
          math(EXPR p "${p} + 1")
        endif()
      endforeach()
    endforeach()
  endif()
  math(EXPR passed "${passed} + ${p}")
  math(EXPR failed "${failed} + ${f}")
  math(EXPR skipped "${skipped} + ${s}")
  set(passed ${passed} PARENT_SCOPE)
  set(failed ${failed} PARENT_SCOPE)
  set(skipped ${skipped} PARENT_SCOPE)
  set(failures ${failures} ${names} PARENT_SCOPE)
  set(case_failures ${f} PARENT_SCOPE)
endfunction()

# "  3/10 Test  #3: Name .........   Passed    0.12 sec", or "***Failed", "***Exception: ...",
# "***Timeout", "***Not Run", "***Skipped".
file(STRINGS "${LOG}" lines REGEX "Test +#[0-9]+: ")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "Test +#[0-9]+: ([^ ]+) [ .]*(\\*\\*\\*)?([A-Za-z][^*]*[^ ]) +[0-9.]+ sec")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(outcome "${CMAKE_MATCH_3}")
  if(name MATCHES "\\.\\*(:[0-9]+/[0-9]+)?$")
    string(REGEX REPLACE "[/*:]" "_" file_name "${name}")
    set(json "${RESULTS}/${file_name}.json")
    if(EXISTS "${json}")
      count_cases("${json}")
      if(NOT outcome STREQUAL "Passed" AND case_failures EQUAL 0)
        math(EXPR failed "${failed} + 1")
        list(APPEND failures "${name} (${outcome} after its cases passed)")
      endif()
    else()
      math(EXPR failed "${failed} + 1")
      list(APPEND failures "${name} (${outcome}, no case results written)")
    endif()
  elseif(outcome STREQUAL "Passed")
    math(EXPR passed "${passed} + 1")
  elseif(outcome STREQUAL "Skipped")
    math(EXPR skipped "${skipped} + 1")
  else()
    math(EXPR failed "${failed} + 1")
    list(APPEND failures "${name} (${outcome})")
  endif()
endforeach()

message("counts ${passed} ${failed} ${skipped}")
foreach(failure IN LISTS failures)
  message("failed ${failure}")
endforeach()
