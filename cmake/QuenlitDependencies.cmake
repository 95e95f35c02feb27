# The libraries Quenlit builds on, each found through its CMake package first
# (vcpkg, upstream CMake builds, Qt's own) and through pkg-config where no
# package is installed (Debian ships none for FFTW and PortAudio). Each ends as
# one target to link: Quenlit::fftw, Quenlit::portaudio and Quenlit::qcustomplot.

# Makes `alias` an interface target for the first of `candidates` that exists.
function(quenlit_pick_target alias)
  foreach(candidate IN LISTS ARGN)
    if(TARGET ${candidate})
      add_library(${alias} INTERFACE IMPORTED GLOBAL)
      set_target_properties(${alias} PROPERTIES INTERFACE_LINK_LIBRARIES ${candidate})
      message(STATUS "${alias}: ${candidate}")
      return()
    endif()
  endforeach()
endfunction()

# pkg-config as the last resort; REQUIRED so that a missing library is named.
function(quenlit_pkg_config alias module)
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    message(FATAL_ERROR "${alias}: neither a CMake package nor pkg-config was found. "
                        "Install the library (vcpkg: see vcpkg.json) or pkg-config.")
  endif()
  string(MAKE_C_IDENTIFIER "QUENLIT_PC_${module}" prefix)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
  quenlit_pick_target(${alias} PkgConfig::${prefix})
endfunction()

# FFTW 3, double precision: FFTW's own CMake build and vcpkg export FFTW3::fftw3.
find_package(FFTW3 CONFIG QUIET)
quenlit_pick_target(Quenlit::fftw FFTW3::fftw3)
if(NOT TARGET Quenlit::fftw)
  quenlit_pkg_config(Quenlit::fftw fftw3)
endif()

# PortAudio v19: upstream 19.7 exports PortAudio::portaudio, vcpkg portaudio
# (or portaudio::portaudio), and a static-only build portaudio_static.
find_package(PortAudio CONFIG QUIET)
if(NOT PortAudio_FOUND)
  find_package(portaudio CONFIG QUIET)
endif()
quenlit_pick_target(Quenlit::portaudio PortAudio::portaudio portaudio::portaudio portaudio
                    portaudio_static portaudio::portaudio_static)
if(NOT TARGET Quenlit::portaudio)
  quenlit_pkg_config(Quenlit::portaudio portaudio-2.0)
endif()

if(QUENLIT_WIDGETS)
  set(qt_components Widgets PrintSupport)
  if(BUILD_TESTING)
    list(APPEND qt_components Test)
  endif()
  find_package(Qt6 REQUIRED COMPONENTS ${qt_components})
  # QCustomPlot ships no CMake package of its own: Debian's is QCustomPlotQt6,
  # vcpkg's unofficial-qcustomplot.
  find_package(QCustomPlotQt6 CONFIG QUIET)
  if(NOT QCustomPlotQt6_FOUND)
    find_package(unofficial-qcustomplot CONFIG QUIET)
  endif()
  quenlit_pick_target(Quenlit::qcustomplot QCustomPlotQt6::QCustomPlotQt6
                      unofficial::qcustomplot::qcustomplot)
  if(NOT TARGET Quenlit::qcustomplot)
    message(FATAL_ERROR "QCustomPlot for Qt 6 not found: install libqcustomplot-dev (Debian) or "
                        "the vcpkg port qcustomplot.")
  endif()
endif()

find_package(Threads REQUIRED)

# The tests' virtual capture device is an ALSA PCM fed through a named pipe:
# it, and the tests and tools that play through it, are built where ALSA is.
find_package(ALSA QUIET)

# libsndfile for recordings and measuring files: optional, on where it is
# found (the Windows cross-build asks for it). Without it the window offers
# neither. Its CMake package first (vcpkg, upstream builds, the Windows
# cross-build's), then pkg-config (Debian).
find_package(SndFile CONFIG QUIET)
quenlit_pick_target(Quenlit::sndfile SndFile::sndfile)
if(NOT TARGET Quenlit::sndfile)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(QUENLIT_PC_sndfile QUIET IMPORTED_TARGET sndfile)
    quenlit_pick_target(Quenlit::sndfile PkgConfig::QUENLIT_PC_sndfile)
  endif()
endif()
if(TARGET Quenlit::sndfile)
  set(_sndfile_found ON)
else()
  set(_sndfile_found OFF)
endif()
option(QUENLIT_SNDFILE "Record runs and measure sound files (needs libsndfile)" ${_sndfile_found})
if(QUENLIT_SNDFILE AND NOT TARGET Quenlit::sndfile)
  message(FATAL_ERROR "QUENLIT_SNDFILE is on but libsndfile was not found: install "
                      "libsndfile1-dev (Debian) or the vcpkg port libsndfile.")
endif()
