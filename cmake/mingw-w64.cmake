# SPDX-License-Identifier: MIT
# Cross-building for 64-bit Windows with Debian's MinGW-w64 toolchain. The posix-thread
# compilers are the ones with std::thread and std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KVADREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KVADREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVADREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KVADREL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KVADREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the programs start anywhere (under Wine too) without the MinGW DLLs.
# Not so beside Qt's DLLs, which link the runtime's DLLs: the game and they share one
# copy of it, which travels with the game.
if(NOT KVADREL_MINGW_SHARED_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Qt for Windows (cmake/qt-windows.sh prints its folder), with Debian's own Qt of the same
# version for the tools that run here (moc, uic, rcc).
if(KVADREL_QT_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KVADREL_QT_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${KVADREL_QT_PREFIX})
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
