# Cross build for 32-bit Windows with Debian's MinGW-w64 (packages g++-mingw-w64-i686-posix and
# binutils-mingw-w64-i686). The posix thread model gives std::thread and std::mutex. Everything
# is linked statically, so the programs need no DLL beyond those of Windows. When Wine is
# installed, ctest runs the Windows test programs under it.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_mingw i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No link time in the programs' headers, so that the same sources give the same programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

find_program(TALVORA_WINE NAMES wine)
if(TALVORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALVORA_WINE})
endif()
