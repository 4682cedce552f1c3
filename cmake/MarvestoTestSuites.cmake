# Run after a test executable is linked (cmake -P): lists its GoogleTest
# suites and writes a CTest file with one test per suite. A suite runs in one
# process: most of a short test's time is the process start and the leak
# check at its exit, so a process a test made the suite several times slower.
# For the same reason a few neighbouring short suites share one process (one
# CTest test named "A+B+C"): a suite is short when the times of an earlier run
# (COSTS_FILE, CTest's own format) say so (see below).
#
# Inputs (-D): TEST_EXECUTABLE, WORKING_DIR, CTEST_FILE, ENVIRONMENT (entries
# joined with "|"), and optionally COSTS_FILE, LOCK_FILTER (a GoogleTest
# filter) with LOCK: a suite holding a test the filter names takes that CTest
# RESOURCE_LOCK and runs alone. EACH_TEST (suite names joined with "|"): each
# test of these suites is a CTest test of its own named "Suite.Test", with
# EACH_TEST_TIMEOUT seconds as its limit when given; the times split other
# long suites the same way (see below).

cmake_policy(VERSION 3.25)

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

string(REPLACE "|" ";" each_test_suites "${EACH_TEST}")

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
    list(APPEND tests_of_${suite} "${test}")
  elseif(line MATCHES "^([^ #]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
  endif()
endforeach()

set(SHORT_SUITE 5)
set(SUITES_PER_PROCESS 6)
set(LONG_SUITE 20)
set(UNKNOWN_COST 60)
# A suite shares a process only when an earlier run showed it short: timed by
# itself under SHORT_SUITE seconds, or in a shared process that took less than
# SHORT_SUITE seconds per suite. A suite the times do not know yet (a new one,
# or one of a shared process that grew long) runs by itself until they do, so
# a long new suite never hides among short ones. A suite of several tests
# that took LONG_SUITE seconds or more, or whose tests were timed one by one,
# runs each test in a process of its own, so they run side by side.
set(known_costs "")
if(COSTS_FILE AND EXISTS "${COSTS_FILE}")
  file(STRINGS "${COSTS_FILE}" cost_lines)
  foreach(cost_line IN LISTS cost_lines)
    if(NOT cost_line MATCHES "^([^ ]+) [0-9]+ ([0-9.]+)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(cost "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "\\..*" "" whole_seconds "${cost}")
    list(APPEND known_costs "${name}")
    if(name MATCHES "\\+")
      string(REPLACE "+" ";" members "${name}")
      list(LENGTH members count)
      math(EXPR limit "${SHORT_SUITE} * ${count}")
      math(EXPR share "${whole_seconds} / ${count}")
      foreach(member IN LISTS members)
        set(seconds_of_${member} ${share})
        if(cost LESS limit)
          set(shared_short_${member} TRUE)
        endif()
      endforeach()
      continue()
    endif()
    set(seconds_of_${name} ${whole_seconds})
    if(name MATCHES "^([^.]+)\\.")
      set(split_${CMAKE_MATCH_1} TRUE)
    elseif(cost LESS SHORT_SUITE)
      set(own_short_${name} TRUE)
    else()
      set(own_long_${name} TRUE)
      if(NOT cost LESS LONG_SUITE)
        set(split_${name} TRUE)
      endif()
    endif()
  endforeach()
endif()

# Each process: its CTest name and its suites, joined with "+".
set(processes "")
set(batch "")
foreach(suite IN LISTS suites)
  list(LENGTH tests_of_${suite} tests_in_suite)
  if(suite IN_LIST each_test_suites OR (split_${suite} AND tests_in_suite GREATER 1))
    foreach(test IN LISTS tests_of_${suite})
      list(APPEND processes "${suite}.${test}")
      set(single_${suite}.${test} TRUE)
      # Timed as a whole suite: each test its share.
      if(DEFINED seconds_of_${suite} AND NOT DEFINED seconds_of_${suite}.${test})
        math(EXPR seconds_of_${suite}.${test} "${seconds_of_${suite}} / ${tests_in_suite}")
      endif()
      if(suite IN_LIST each_test_suites)
        set(own_limit_${suite}.${test} TRUE)
      endif()
      if(locked_${suite})
        set(locked_${suite}.${test} TRUE)
      endif()
    endforeach()
    continue()
  endif()
  if(locked_${suite} OR own_long_${suite} OR NOT (own_short_${suite} OR shared_short_${suite}))
    list(APPEND processes "${suite}")
    continue()
  endif()
  list(APPEND batch "${suite}")
  list(LENGTH batch batched)
  if(batched EQUAL SUITES_PER_PROCESS)
    list(JOIN batch "+" joined)
    list(APPEND processes "${joined}")
    set(batch "")
  endif()
endforeach()
if(batch)
  list(JOIN batch "+" joined)
  list(APPEND processes "${joined}")
endif()

string(REPLACE "|" ";" environment "${ENVIRONMENT}")
set(content "")
foreach(process IN LISTS processes)
  if(single_${process})
    set(filter "${process}")
  else()
    string(REPLACE "+" ".*:" filter "${process}")
    string(APPEND filter ".*")
  endif()
  string(APPEND content
      "add_test([=[${process}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([=[${process}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
      " ENVIRONMENT [==[${environment}]==]")
  if(locked_${process})
    string(APPEND content " RESOURCE_LOCK [==[${LOCK}]==]")
  endif()
  # CTest starts the tests in the order of their times in an earlier run, and
  # one it has no time for last. A process of suites timed in other company
  # takes the sum of their times; an unknown test starts among the long ones,
  # so a long new test does not end the run alone.
  if(NOT process IN_LIST known_costs)
    set(estimate 0)
    string(REPLACE "+" ";" members "${process}")
    foreach(member IN LISTS members)
      if(NOT DEFINED seconds_of_${member})
        set(estimate ${UNKNOWN_COST})
        break()
      endif()
      math(EXPR estimate "${estimate} + ${seconds_of_${member}}")
    endforeach()
    string(APPEND content " COST ${estimate}")
  endif()
  if(own_limit_${process} AND EACH_TEST_TIMEOUT)
    string(APPEND content " TIMEOUT ${EACH_TEST_TIMEOUT}")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
