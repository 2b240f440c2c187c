# Run after a test executable is linked (cmake -P): lists its tests and
# writes one CTest entry per test suite, each running that suite's tests in
# one process. Under the sanitizers a process costs about half a second to
# start and to check for leaks at its end, so one process per test would
# spend most of the stage starting programs.
#
# Variables: EXE, NAME (the executable's target), OUT (the CTest file to
# write), WORKDIR, LABEL, LOCK
# (a resource lock or empty), TIMEOUT (seconds per suite), SPLIT (suites,
# comma-separated, whose tests get an entry each).

# Run as a script, it has no policies of the project's unless it asks.
cmake_policy(VERSION 3.25)

execute_process(
  COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${status}):\n${listing}\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" split "${SPLIT}")
set(suites "")
set(filters "")
set(suite "")
foreach(line IN LISTS lines)
  # A suite line starts at the first column and ends with its dot (a typed
  # suite's parameter follows as a comment); test lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT suite IN_LIST split)
      list(APPEND suites "${suite}")
      list(APPEND filters "${suite}.*")
    endif()
  elseif(suite IN_LIST split AND line MATCHES "^  ([^ #][^ ]*)( .*)?$")
    set(one "${suite}.${CMAKE_MATCH_1}")
    if(NOT one MATCHES "\\.DISABLED_")
      list(APPEND suites "${one}")
      list(APPEND filters "${one}")
    endif()
  endif()
endforeach()

set(script "")
# Suites of one name live in several executables, so the entry is named by
# both. A suite counts as skipped only when none of its tests ran to a pass;
# the release stage, one process per test, reports each skip by name.
foreach(suite filter IN ZIP_LISTS suites filters)
  set(test "${NAME}:${suite}")
  string(APPEND script
    "add_test([==[${test}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " LABELS [==[${LABEL}]==] TIMEOUT ${TIMEOUT}"
    " SKIP_REGULAR_EXPRESSION [==[\\[  PASSED  \\] 0 tests]==]")
  if(LOCK)
    string(APPEND script " RESOURCE_LOCK [==[${LOCK}]==]")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${OUT}" "${script}")
