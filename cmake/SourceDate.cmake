# The compile date of the version store is the date of the source, so that the same commit gives
# the same banner wherever and whenever it is built: SOURCE_DATE_EPOCH when the environment sets
# it at configure time, else the date of the last commit when the source is a git checkout, else
# the date of the configure run. The day is taken in UTC. PADPROBE_COMPILE_DATE, when set, stands
# for all three in the banner. Sets PADPROBE_SOURCE_DATE and notes it in the cache, where scripts
# that test a build read it.

# Build folders configured before this rule hold the old fixed date under the old help text; that
# entry is no choice of the user's and goes.
get_property(PADPROBE_DATE_HELP CACHE PADPROBE_COMPILE_DATE PROPERTY HELPSTRING)
if(PADPROBE_DATE_HELP STREQUAL "CompileDate of the version store")
  unset(PADPROBE_COMPILE_DATE CACHE)
endif()
set(PADPROBE_COMPILE_DATE "" CACHE STRING
    "CompileDate of the version store; empty takes the date of the source")

# The time of the source, in seconds since the epoch.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(PADPROBE_SOURCE_TIME "$ENV{SOURCE_DATE_EPOCH}")
  set(PADPROBE_SOURCE_DATE_FROM "SOURCE_DATE_EPOCH")
else()
  set(PADPROBE_SOURCE_TIME "")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    # safe.directory: a checkout owned by another user still tells its date.
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -c "safe.directory=${PROJECT_SOURCE_DIR}" log -1 --format=%ct
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE PADPROBE_SOURCE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET RESULT_VARIABLE PADPROBE_GIT_RESULT)
    if(NOT PADPROBE_GIT_RESULT EQUAL 0 OR NOT PADPROBE_SOURCE_TIME MATCHES "^[0-9]+$")
      set(PADPROBE_SOURCE_TIME "")
    endif()
    # A new commit or checkout configures again, so the date follows it.
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -c "safe.directory=${PROJECT_SOURCE_DIR}" rev-parse
              --git-path logs/HEAD
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE PADPROBE_HEAD_LOG OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(PADPROBE_HEAD_LOG)
      get_filename_component(PADPROBE_HEAD_LOG "${PADPROBE_HEAD_LOG}" ABSOLUTE
                             BASE_DIR "${PROJECT_SOURCE_DIR}")
    endif()
    if(PADPROBE_HEAD_LOG AND EXISTS "${PADPROBE_HEAD_LOG}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PADPROBE_HEAD_LOG}")
    endif()
  endif()
  if(PADPROBE_SOURCE_TIME)
    set(PADPROBE_SOURCE_DATE_FROM "the last commit")
  else()
    string(TIMESTAMP PADPROBE_SOURCE_TIME "%s" UTC)
    set(PADPROBE_SOURCE_DATE_FROM "the configure date")
  endif()
endif()

# string(TIMESTAMP) formats a given time only when it comes as SOURCE_DATE_EPOCH; that is set for
# this call alone.
set(PADPROBE_SAVED_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${PADPROBE_SOURCE_TIME}")
string(TIMESTAMP PADPROBE_SOURCE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${PADPROBE_SAVED_EPOCH}")

if(NOT PADPROBE_COMPILE_DATE STREQUAL "")
  set(PADPROBE_SOURCE_DATE "${PADPROBE_COMPILE_DATE}")
  set(PADPROBE_SOURCE_DATE_FROM "PADPROBE_COMPILE_DATE")
endif()

message(STATUS "Compile date ${PADPROBE_SOURCE_DATE}, from ${PADPROBE_SOURCE_DATE_FROM}")
set(PADPROBE_SOURCE_DATE "${PADPROBE_SOURCE_DATE}" CACHE INTERNAL "CompileDate of the version store")
