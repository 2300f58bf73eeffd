# Test programs of the cross build run under Wine: quiet, headless, in a prefix of
# their own inside the build folder, without the Mono and Gecko installers.
if(CMAKE_CROSSCOMPILING AND CLINAVRO_WINE)
  set(CLINAVRO_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${CLINAVRO_WINEPREFIX}
      WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${CLINAVRO_WINE})
endif()
