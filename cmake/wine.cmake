# Running the Windows build's programs under Wine: every program CTest starts (and every test
# listing that gtest_discover_tests asks for) goes through wine64, headless and quiet, in a
# Wine prefix that belongs to this build directory. The prefix is made once, at build time,
# before any program of the build runs (target qj_wine_prefix).
set(QJ_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
find_program(QJ_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(QJ_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
# No Mono or Gecko installer prompts: nothing here needs .NET or HTML.
set(qj_wine_env WINEPREFIX=${QJ_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY=)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${qj_wine_env} ${QJ_WINE64})

add_custom_command(
  OUTPUT ${QJ_WINEPREFIX}/system.reg
  COMMAND ${CMAKE_COMMAND} -E env ${qj_wine_env} ${QJ_WINE64} wineboot --init
  COMMAND ${CMAKE_COMMAND} -E env ${qj_wine_env} ${QJ_WINESERVER} --wait
  COMMENT "Making the Wine prefix ${QJ_WINEPREFIX}"
  VERBATIM)
add_custom_target(qj_wine_prefix DEPENDS ${QJ_WINEPREFIX}/system.reg)
