# Keeps one Wine server up for the Windows build's tests, run as
#   cmake -DACTION=start|stop|discovery -DWINE=... -DWINESERVER=... -DWINEPREFIX=... -DSTAMP=... -P wine-server.cmake
# Started on demand, a server and Wine's own background programs come up
# cold for every test and outlive it for seconds while holding its output
# open, so ctest waits that long for each test. A server kept up makes a
# test start in a fraction of a second.
#
# start      a server that stays up until stopped, and a first program that
#            brings Wine's background programs up with it
# discovery  the same, ending by itself a minute after its last program,
#            for listing the tests when ctest reads them (nothing stops it
#            after `ctest -N`)
# stop       ends the server, if start or discovery made it
#
# Everything runs on /dev/null: what outlives this script must not hold
# ctest's output open.
cmake_minimum_required(VERSION 3.25)

set(ENV{WINEPREFIX} "${WINEPREFIX}")
set(ENV{WINEDEBUG} "-all")
set(quiet INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)

if(ACTION STREQUAL "stop")
  if(EXISTS "${STAMP}")
    execute_process(COMMAND "${WINESERVER}" -k ${quiet})
    file(REMOVE "${STAMP}")
  endif()
  return()
endif()

if(ACTION STREQUAL "start")
  set(persist -p)
elseif(ACTION STREQUAL "discovery")
  set(persist -p60)
else()
  message(FATAL_ERROR "ACTION must be start, stop or discovery, not \"${ACTION}\"")
endif()

# Status 0: this made the server. 2: one is up already (its maker stops it).
execute_process(COMMAND "${WINESERVER}" ${persist} ${quiet} RESULT_VARIABLE rc)
if(rc EQUAL 0)
  file(TOUCH "${STAMP}")
elseif(NOT rc EQUAL 2)
  message(FATAL_ERROR "${WINESERVER} ${persist} failed (${rc})")
endif()
execute_process(COMMAND "${WINE}" cmd /c exit ${quiet} RESULT_VARIABLE rc TIMEOUT 100)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Wine did not start a program in ${WINEPREFIX} (${rc})")
endif()
