# Cross-builds a 64-bit Windows console program with Debian's mingw-w64, and
# runs what the build or ctest must execute (test discovery, tests) under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix compilers: std::thread and friends need the winpthreads model.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# One tovren.exe that imports only system DLLs: the C++ runtime, libgcc and
# winpthreads are linked in rather than shipped beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages built here for mingw (oneTBB, GoogleTest) live under build/, outside
# the find root; their *_DIR variables point at them directly.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Debian's wine64 package keeps the loader out of PATH.
find_program(TOVREN_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT TOVREN_WINE64)
  find_program(TOVREN_WINE64 NAMES wine64 wine)
endif()
# Wine runs with the project's own prefix, quietly, whoever starts it.
if(TOVREN_WINE64)
  get_filename_component(tovren_source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${tovren_source_dir}/build/win-prefix
      WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${TOVREN_WINE64})
endif()
