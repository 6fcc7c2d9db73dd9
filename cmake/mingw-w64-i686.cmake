# Cross build of the 32-bit Windows dialog with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VARNIM_MINGW_PREFIX i686-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex, which the win32 model lacks.
set(CMAKE_C_COMPILER ${VARNIM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNIM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNIM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNIM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLL beside the exe: the C and C++ runtimes go in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest runs the Windows tests under Wine, with a prefix of the build's own.
find_program(VARNIM_WINE wine)
if(VARNIM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNIM_WINE})
endif()
