# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads flavour).
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DCMAKE_PREFIX_PATH=<where static libpng and googletest were installed>
#
# scripts/windows/build.sh does all of it, dependencies included.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSARINE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSARINE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARINE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARINE_MINGW_TRIPLE}-windres)

# Headers and libraries of the target come from the MinGW sysroot and from the
# prefixes handed in through CMAKE_PREFIX_PATH; programs run on the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARINE_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Prefer the static archives (libz.a over libz.dll.a).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)
set(ZLIB_USE_STATIC_LIBS ON)

# No MinGW runtime DLL beside tessarine.dll or the programs: libgcc,
# libstdc++ and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and the example run under Wine (ctest, gtest discovery).
find_program(TESSARINE_WINE NAMES wine wine64)
if(TESSARINE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSARINE_WINE})
endif()
