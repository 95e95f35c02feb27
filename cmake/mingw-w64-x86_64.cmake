# Cross-compiling for Windows x86-64 with Debian's MinGW-w64 (the posix-thread
# variant, which has std::thread). Libraries built for Windows are looked for
# under QUENLIT_WIN_PREFIX (CMake packages and pkg-config files) and in the
# MinGW system root, never among the build machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_quenlit_triple x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_quenlit_triple}-gcc-posix ${_quenlit_triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_quenlit_triple}-g++-posix ${_quenlit_triple}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_quenlit_triple}-windres)

set(QUENLIT_WIN_PREFIX "" CACHE PATH "Install prefix of the libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUENLIT_WIN_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${_quenlit_triple} ${QUENLIT_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(QUENLIT_WIN_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${QUENLIT_WIN_PREFIX}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${_quenlit_triple}/lib/pkgconfig")
endif()

# Test programs run under Wine (ctest, and test discovery at build time).
find_program(CMAKE_CROSSCOMPILING_EMULATOR NAMES wine64 wine PATHS /usr/lib/wine)
