# The README's table of the frei0r module's parameters must be what the module lists itself:
# runs build/frei0r/frei0r_parameter_table and compares its output with the README's lines
# between the two table markers. On a difference it shows both; paste the program's output
# between the markers to bring the README up to date.
# Run: cmake -DPROGRAM=<frei0r_parameter_table> -DMODULE=<emberlattix.so> -DREADME=<README.md>
#            -P readme_parameter_table.cmake
execute_process(COMMAND "${PROGRAM}" "${MODULE}" OUTPUT_VARIABLE printed ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${status}): ${errors}")
endif()
file(READ "${README}" readme)
set(begin_marker "<!-- frei0r parameter table: printed by build/frei0r/frei0r_parameter_table -->\n")
set(end_marker "<!-- end of the frei0r parameter table -->")
string(FIND "${readme}" "${begin_marker}" begin)
string(FIND "${readme}" "${end_marker}" end)
if(begin EQUAL -1 OR end EQUAL -1)
  message(FATAL_ERROR "the README has no frei0r parameter table between its markers")
endif()
string(LENGTH "${begin_marker}" begin_length)
math(EXPR first "${begin} + ${begin_length}")
math(EXPR length "${end} - ${first}")
string(SUBSTRING "${readme}" ${first} ${length} table)
if(NOT table STREQUAL printed)
  message(FATAL_ERROR "the README's frei0r parameter table differs from what the module lists.\n"
                      "README:\n${table}\nthe module (paste this between the markers):\n${printed}")
endif()
message("the README's table lists the module's parameters as the module does")
