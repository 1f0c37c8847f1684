# Lists the tests of a GoogleTest executable twice and fails when the lists
# differ or a parameter prints as raw bytes (addresses change between runs,
# and CTest would see renamed tests at every build).
# Usage: cmake -DEXE=path/to/tests -P stable_test_names.cmake
foreach(run first second)
  execute_process(COMMAND ${EXE} --gtest_list_tests
                  OUTPUT_VARIABLE list_${run} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed: ${rc}")
  endif()
endforeach()
if(NOT list_first STREQUAL list_second)
  message(FATAL_ERROR "the test names differ between two runs:\n${list_first}\n---\n${list_second}")
endif()
string(REGEX MATCHALL "[^\n]*-byte object <[^\n]*" raw "${list_first}")
if(raw)
  list(JOIN raw "\n" raw_lines)
  message(FATAL_ERROR "parameters print as bytes; give their type a PrintTo:\n${raw_lines}")
endif()
