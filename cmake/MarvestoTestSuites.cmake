# Run after a test executable is linked (cmake -P): lists its GoogleTest
# suites and writes a CTest file with one test per suite. A suite runs in one
# process: most of a short test's time is the process start and the leak
# check at its exit, so a process a test made the suite several times slower.
#
# Inputs (-D): TEST_EXECUTABLE, WORKING_DIR, CTEST_FILE, ENVIRONMENT (entries
# joined with "|"), and optionally LOCK_FILTER (a GoogleTest filter) with LOCK:
# a suite holding a test the filter names takes that CTest RESOURCE_LOCK.

execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIR}"
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE listed
    TIMEOUT 60)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests (${listed}):\n${listing}")
endif()

# A GoogleTest filter ("A.*:B.c") as one regular expression over "Suite.Test".
set(lock_regex "")
if(LOCK_FILTER)
  string(REPLACE ":" ";" patterns "${LOCK_FILTER}")
  set(alternatives "")
  foreach(pattern IN LISTS patterns)
    string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" pattern "${pattern}")
    string(REPLACE "*" ".*" pattern "${pattern}")
    string(REPLACE "?" "." pattern "${pattern}")
    list(APPEND alternatives "${pattern}")
  endforeach()
  list(JOIN alternatives "|" lock_regex)
  set(lock_regex "^(${lock_regex})$")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ #]+)")
    set(test "${CMAKE_MATCH_1}")
    if(suite AND lock_regex AND "${suite}.${test}" MATCHES "${lock_regex}")
      set(locked_${suite} TRUE)
    endif()
  elseif(line MATCHES "^([^ #]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
  endif()
endforeach()

string(REPLACE "|" ";" environment "${ENVIRONMENT}")
set(content "")
foreach(suite IN LISTS suites)
  string(APPEND content
      "add_test([=[${suite}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
      " ENVIRONMENT [==[${environment}]==]")
  if(locked_${suite})
    string(APPEND content " RESOURCE_LOCK [==[${LOCK}]==]")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
