# Cross-compiles for 64-bit Windows with mingw-w64 (the posix-threads variant of GCC), linking
# everything statically so that the executables need no DLL beyond the system's:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DPADPROBE_TESTS=OFF
#
# The unit tests need GoogleTest for the target, which the distribution does not ship; the
# Windows build is tested end to end under Wine by tests/windows/wine_e2e.py instead.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PADPROBE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PADPROBE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PADPROBE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PADPROBE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PADPROBE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthread go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets CTest and add_custom_command run the executables.
find_program(PADPROBE_WINE NAMES wine wine64)
if(PADPROBE_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PADPROBE_WINE})
endif()
