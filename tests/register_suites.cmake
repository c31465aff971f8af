# Read by CTest (through the include file qor_add_test writes for each test program): registers
# the program's GoogleTest cases as a few processes instead of one each. A suite's cases run in one
# process (--gtest_filter), sharing its start, its GL context and the programs the driver compiled,
# instead of each case paying for them again. A suite of more than QOR_SUITE_CHUNK cases is split
# into parts of at most that many, so that one long suite (a table of GL cases, several times
# slower under the sanitizers) does not become the one test that the whole run waits for.
#
# Tests are named "<program>/<Suite>.*", or "<program>/<Suite>.*:<part>/<parts>" for a split
# suite (two programs may have suites of one name); each writes its cases' results as JSON into
# QOR_SUITE_RESULTS (the test's name with "/", "*" and ":" replaced by "_"), where the test
# command counts the cases that ran and names those that failed (tools/test_results.cmake).
#
# Set by the include file:
#   QOR_SUITE_PROGRAM     the test program          QOR_SUITE_TARGET   its target name
#   QOR_SUITE_EMULATOR    runs it (cross builds)    QOR_SUITE_LIST     where the case list is kept
#   QOR_SUITE_RESULTS     the JSON folder           QOR_SUITE_WORKDIR  the tests' working folder
#   QOR_SUITE_CHUNK       most cases in a process
#   QOR_SUITE_CASE_TIME   time limit per case       QOR_SUITE_MAX_TIME time limit of a process
#   QOR_SUITE_LABELS, QOR_SUITE_ENVIRONMENT: the tests' properties

if(NOT EXISTS "${QOR_SUITE_PROGRAM}")
  # Not built: one test that fails and says so, as CTest does for a missing program.
  add_test("${QOR_SUITE_TARGET}_NOT_BUILT" "${QOR_SUITE_TARGET}_NOT_BUILT")
  set_tests_properties("${QOR_SUITE_TARGET}_NOT_BUILT" PROPERTIES LABELS "${QOR_SUITE_LABELS}"
                       TIMEOUT "${QOR_SUITE_CASE_TIME}")
  return()
endif()

# The list is read from the program once per build of it (and again when the parts' size or the
# names' form changed).
set(layout "")
set(expected_layout "${QOR_SUITE_TARGET}/<Suite>.*:${QOR_SUITE_CHUNK}")
if(EXISTS "${QOR_SUITE_LIST}" AND NOT "${QOR_SUITE_PROGRAM}" IS_NEWER_THAN "${QOR_SUITE_LIST}")
  include("${QOR_SUITE_LIST}")
endif()
if(NOT layout STREQUAL expected_layout)
  execute_process(
    COMMAND ${QOR_SUITE_EMULATOR} "${QOR_SUITE_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${QOR_SUITE_WORKDIR}"
    TIMEOUT 120
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_status)
  if(NOT listing_status EQUAL 0)
    # Not fatal for the other programs: this one's test fails and shows why.
    file(REMOVE "${QOR_SUITE_LIST}")
    add_test("${QOR_SUITE_TARGET}_NOT_LISTED" "${CMAKE_COMMAND}" -E echo
             "${QOR_SUITE_PROGRAM} --gtest_list_tests failed (${listing_status}): ${listing_errors}")
    set_tests_properties("${QOR_SUITE_TARGET}_NOT_LISTED" PROPERTIES
                         LABELS "${QOR_SUITE_LABELS}" WILL_FAIL TRUE TIMEOUT "${QOR_SUITE_CASE_TIME}")
    return()
  endif()
  # A suite line has no indent and ends with "." (a typed suite adds "  # TypeParam = ...");
  # its case lines are indented by two spaces (a parameterized case adds "  # GetParam() = ...").
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  set(filters "")
  set(sizes "")
  set(suite "")
  set(cases "")
  # Appends the parts of the suite just read.
  macro(qor_flush_suite)
    list(LENGTH cases count)
    if(count GREATER 0)
      math(EXPR parts "(${count} + ${QOR_SUITE_CHUNK} - 1) / ${QOR_SUITE_CHUNK}")
      if(parts EQUAL 1)
        list(APPEND names "${QOR_SUITE_TARGET}/${suite}.*")
        list(APPEND filters "${suite}.*")
        list(APPEND sizes ${count})
      else()
        # Cases dealt in turn, so that the parts have as many cases as can be.
        foreach(part RANGE 1 ${parts})
          set(filter "")
          set(size 0)
          math(EXPR index "${part} - 1")
          while(index LESS count)
            list(GET cases ${index} case)
            list(APPEND filter "${suite}.${case}")
            math(EXPR size "${size} + 1")
            math(EXPR index "${index} + ${parts}")
          endwhile()
          string(JOIN ":" filter ${filter})
          list(APPEND names "${QOR_SUITE_TARGET}/${suite}.*:${part}/${parts}")
          list(APPEND filters "${filter}")
          list(APPEND sizes ${size})
        endforeach()
      endif()
    endif()
    set(cases "")
  endmacro()
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
      qor_flush_suite()
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)( +#.*)?$" AND NOT suite STREQUAL "")
      list(APPEND cases "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  qor_flush_suite()
  file(WRITE "${QOR_SUITE_LIST}" "set(layout [==[${expected_layout}]==])\nset(names [==[${names}]==])\n"
       "set(filters [==[${filters}]==])\nset(sizes [==[${sizes}]==])\n")
endif()

list(LENGTH names count)
if(count EQUAL 0)
  return()
endif()
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET names ${i} name)
  list(GET filters ${i} filter)
  list(GET sizes ${i} size)
  string(REGEX REPLACE "[/*:]" "_" result_file "${name}")
  add_test("${name}" ${QOR_SUITE_EMULATOR} "${QOR_SUITE_PROGRAM}" "--gtest_filter=${filter}"
           "--gtest_output=json:${QOR_SUITE_RESULTS}/${result_file}.json")
  # Each case has its tier's time; the process as a whole no more than its cap.
  math(EXPR timeout "${QOR_SUITE_CASE_TIME} * ${size}")
  if(timeout GREATER QOR_SUITE_MAX_TIME)
    set(timeout ${QOR_SUITE_MAX_TIME})
  endif()
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${QOR_SUITE_WORKDIR}"
    LABELS "${QOR_SUITE_LABELS}"
    ENVIRONMENT "${QOR_SUITE_ENVIRONMENT}"
    TIMEOUT "${timeout}")
endforeach()
