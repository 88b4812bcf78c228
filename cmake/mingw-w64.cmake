# Cross-build for 64-bit Windows with Debian's MinGW-w64 toolchain (posix thread model: std::thread,
# std::jthread and std::mutex), linked statically so the programs need no MinGW DLL. The programs
# run on this machine under Wine: CTest starts them through script/win32/wine.sh.
#
# The libraries Debian ships only for Linux (libcurl with Schannel, libidn2, libsodium, GoogleTest)
# come from script/win32/dipendenze.sh: its prefix is TARNO_DIPENDENZE_WINDOWS (cache variable or
# environment variable of the same name).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARNO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNO_MINGW}-windres)

if(NOT TARNO_DIPENDENZE_WINDOWS AND DEFINED ENV{TARNO_DIPENDENZE_WINDOWS})
  set(TARNO_DIPENDENZE_WINDOWS "$ENV{TARNO_DIPENDENZE_WINDOWS}")
endif()
# try_compile projects read this file again: hand them the prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNO_DIPENDENZE_WINDOWS)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNO_MINGW})
if(TARNO_DIPENDENZE_WINDOWS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${TARNO_DIPENDENZE_WINDOWS}")
  set(ENV{PKG_CONFIG_LIBDIR} "${TARNO_DIPENDENZE_WINDOWS}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${TARNO_MINGW}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
# Static libraries: pkg-config must name their own dependencies too (the Windows system libraries).
set(PKG_CONFIG_ARGN --static)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The standard library's semaphores on Windows sit by default on its own atomic wait, which reads
# the value before it takes the lock it sleeps under while the waker takes no lock: a wake-up that
# falls between the two is lost for good. std::stop_callback waits on such a semaphore when it is
# destroyed while another thread still runs it (a thread stopped just as it finishes its wait), so
# now and then a stop hung for ever. POSIX semaphores (the MinGW runtime's, over the system's
# semaphore objects) lose nothing. The setting changes the layout of standard types: every C++
# file of the program must be built with it, hence here.
set(CMAKE_CXX_FLAGS_INIT "-D_GLIBCXX_USE_POSIX_SEMAPHORE=1")

# The test programs run under Wine, in a private prefix inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../script/win32/wine.sh;${CMAKE_BINARY_DIR}/wine")
