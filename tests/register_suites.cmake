# Read by CTest (through the include file qor_add_test writes for each test program): registers
# one test per GoogleTest suite of the program, run as one process with --gtest_filter=<suite>.*.
# A suite's cases then share one GL context and the programs it compiled, instead of each case
# starting a process, making a context and compiling the same programs again.
#
# Each suite test writes its cases' results as JSON into QOR_SUITE_RESULTS (the file name is the
# test's name with "/" and "*" replaced), so that the test command can count the cases that ran
# and name the ones that failed (tools/test_results.cmake).
#
# Set by the include file:
#   QOR_SUITE_PROGRAM     the test program          QOR_SUITE_TARGET   its target name
#   QOR_SUITE_EMULATOR    runs it (cross builds)    QOR_SUITE_LIST     where the suite list is kept
#   QOR_SUITE_RESULTS     the JSON folder           QOR_SUITE_WORKDIR  the tests' working folder
#   QOR_SUITE_LABELS, QOR_SUITE_ENVIRONMENT, QOR_SUITE_TIMEOUT: the tests' properties

if(NOT EXISTS "${QOR_SUITE_PROGRAM}")
  # Not built: one test that fails and says so, as CTest does for a missing program.
  add_test("${QOR_SUITE_TARGET}_NOT_BUILT" "${QOR_SUITE_TARGET}_NOT_BUILT")
  set_tests_properties("${QOR_SUITE_TARGET}_NOT_BUILT" PROPERTIES LABELS "${QOR_SUITE_LABELS}")
  return()
endif()

# The list is read from the program once per build of it.
if(NOT EXISTS "${QOR_SUITE_LIST}" OR "${QOR_SUITE_PROGRAM}" IS_NEWER_THAN "${QOR_SUITE_LIST}")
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
                         LABELS "${QOR_SUITE_LABELS}" WILL_FAIL TRUE)
    return()
  endif()
  # A suite line has no indent and ends with "." (a typed suite adds "  # TypeParam = ...");
  # case lines are indented.
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(WRITE "${QOR_SUITE_LIST}" "set(suites [==[${suites}]==])\n")
endif()
include("${QOR_SUITE_LIST}")

foreach(suite IN LISTS suites)
  set(name "${suite}.*")
  string(REGEX REPLACE "[/*]" "_" result_file "${name}")
  add_test("${name}" ${QOR_SUITE_EMULATOR} "${QOR_SUITE_PROGRAM}" "--gtest_filter=${suite}.*"
           "--gtest_output=json:${QOR_SUITE_RESULTS}/${result_file}.json")
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${QOR_SUITE_WORKDIR}"
    LABELS "${QOR_SUITE_LABELS}"
    ENVIRONMENT "${QOR_SUITE_ENVIRONMENT}"
    TIMEOUT "${QOR_SUITE_TIMEOUT}")
  # A suite whose cases are all disabled runs nothing and passes; it is counted as no case.
endforeach()
