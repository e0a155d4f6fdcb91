# Cross build of evkin.exe and evkout.exe for 64-bit Windows with Debian's
# mingw-w64 (package g++-mingw-w64-x86-64-win32). The programs are linked
# statically, so they need no DLL beyond those every Windows system has.
#
#   cmake -S . -B build-mingw -G Ninja -DEVK_BUILD_TESTS=OFF \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The win32 thread model suffices: the programs run on one thread. Another
# compiler can be named with -DEVK_MINGW_CXX=x86_64-w64-mingw32-g++-posix.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EVK_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(EVK_MINGW_CXX NAMES ${EVK_MINGW_TRIPLET}-g++-win32 ${EVK_MINGW_TRIPLET}-g++
                                  ${EVK_MINGW_TRIPLET}-g++-posix REQUIRED)
set(CMAKE_CXX_COMPILER ${EVK_MINGW_CXX})
find_program(CMAKE_RC_COMPILER NAMES ${EVK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${EVK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
