# Runs one test program of a sanitizer build (cmake -DMODE=address|thread
# -DPROGRAM=... -DREPORTS=folder -P run_test.cmake).
#
# The options come before the caller's own *SAN_OPTIONS, which may override
# them; only the report path is fixed. Every instrumented process the test
# starts (the client, its helper, the lock probe) inherits the options and
# writes its reports into the same folder, so a report fails the test even
# when its process was a child or the program exited with 0.

set(here "${CMAKE_CURRENT_LIST_DIR}")
file(REMOVE_RECURSE "${REPORTS}")
file(MAKE_DIRECTORY "${REPORTS}")
set(log "log_path=${REPORTS}/report")

if(MODE STREQUAL "address")
  set(ENV{ASAN_OPTIONS}
    "detect_leaks=1:check_initialization_order=1:strict_init_order=1:$ENV{ASAN_OPTIONS}:${log}")
  set(ENV{LSAN_OPTIONS}
    "suppressions=${here}/lsan.supp:print_suppressions=0:$ENV{LSAN_OPTIONS}:${log}")
  set(ENV{UBSAN_OPTIONS}
    "print_stacktrace=1:halt_on_error=1:$ENV{UBSAN_OPTIONS}:${log}")
elseif(MODE STREQUAL "thread")
  set(ENV{TSAN_OPTIONS}
    "suppressions=${here}/tsan.supp:print_suppressions=0:second_deadlock_stack=1:$ENV{TSAN_OPTIONS}:${log}")
else()
  message(FATAL_ERROR "unknown sanitizer mode '${MODE}'")
endif()

execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE result)

file(GLOB reports "${REPORTS}/report.*")
foreach(report IN LISTS reports)
  file(READ "${report}" text)
  message("---- ${report}\n${text}")
endforeach()
list(LENGTH reports count)
if(count GREATER 0)
  message(FATAL_ERROR "${count} process(es) wrote sanitizer reports (above)")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
