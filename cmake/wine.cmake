# Running the Windows build's programs under Wine: every program CTest starts (and every test
# listing that gtest_discover_tests asks for) goes through wine64, headless and quiet, in a
# Wine prefix that belongs to this build directory. The prefix is made once, at build time,
# before any program of the build runs (target qj_wine_prefix).
set(QJ_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
find_program(QJ_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(QJ_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(QJ_SETARCH NAMES setarch REQUIRED)
# No Mono or Gecko installer prompts: nothing here needs .NET or HTML. Wine's heap checks are on:
# a free of memory the program does not own (freed twice, or a pointer read out of a freed block)
# prints a "warn:heap" line, and QJ_WINE_HEAP_FAILURE makes that line fail the test that printed
# it. MinGW's emulated TLS frees a thread's variables before their destructors run, so a
# thread_local with a destructor shows up here at the end of every thread that touched it.
set(qj_wine_env WINEPREFIX=${QJ_WINEPREFIX} WINEDEBUG=-all,warn+heap WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY=)
set(QJ_WINE_HEAP_FAILURE "warn:heap|err:heap")
# Without address-space randomization: Debian's wine64 has no preloader to reserve the ranges
# Windows fixes, so now and then a random layout takes them and wine fails to start the program
# ("failed to map the shared user data").
set(qj_wine ${QJ_SETARCH} x86_64 -R ${CMAKE_COMMAND} -E env ${qj_wine_env} ${QJ_WINE64})
set(CMAKE_CROSSCOMPILING_EMULATOR ${qj_wine})

add_custom_command(
  OUTPUT ${QJ_WINEPREFIX}/system.reg
  COMMAND ${qj_wine} wineboot --init
  COMMAND ${CMAKE_COMMAND} -E env ${qj_wine_env} ${QJ_WINESERVER} --wait
  COMMENT "Making the Wine prefix ${QJ_WINEPREFIX}"
  VERBATIM)
add_custom_target(qj_wine_prefix DEPENDS ${QJ_WINEPREFIX}/system.reg)
