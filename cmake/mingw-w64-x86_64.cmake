# Cross-builds the Windows program with Debian's mingw-w64 compilers (the
# posix thread model, for std::thread). Libraries and headers come only from
# the mingw-w64 tree and from include folders the build names itself: the
# host's /usr/include is never searched.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: the C and C++ runtimes and winpthreads are
# linked in, so nothing but the system's own DLLs is needed beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# wine64 itself: the wine wrapper warns on every start when 32-bit Wine is absent.
find_program(HV_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(HV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HV_WINE})
endif()
