# Cross build of the 32-bit Windows library with mingw-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# The posix thread model gives the C++ threads and mutexes; everything is linked
# statically (see CMakeLists.txt), so CliNavro.dll needs no mingw run-time beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CLINAVRO_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${CLINAVRO_MINGW_PREFIX}-gcc-posix ${CLINAVRO_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${CLINAVRO_MINGW_PREFIX}-g++-posix ${CLINAVRO_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${CLINAVRO_MINGW_PREFIX}-windres)
find_program(CMAKE_OBJDUMP NAMES ${CLINAVRO_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${CLINAVRO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine; the build adds its own prefix and quiet settings.
find_program(CLINAVRO_WINE NAMES wine wine-stable)
if(CLINAVRO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CLINAVRO_WINE})
endif()
