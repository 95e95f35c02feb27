#!/usr/bin/env bash
# Quenlit on Windows x86-64: cross-builds the whole program and its tests with
# MinGW-w64 and checks them under Wine:
#   1. FFTW, PortAudio (MME, WASAPI), libsndfile (with FLAC, Ogg, Vorbis and
#      Opus), GoogleTest, Qt 6 (Core, Gui, Widgets,
#      PrintSupport, Test, the windows and offscreen platform plugins) and
#      QCustomPlot, built for Windows from Debian's own sources, once, into a
#      cache outside the repository that later runs reuse;
#   2. quenlit.exe and every test program (the `mingw-cross` preset);
#   3. the tests under wine64 through CTest, the window tests offscreen;
#   4. quenlit.exe started under wine64 on Xvfb with the windows platform
#      plugin: its window found, looked at and closed, its settings file where
#      a Windows user's is (scripts/windows/start-test.sh);
#   5. quenlit.exe measuring a tone from a virtual capture device through
#      PortAudio's MME and WASAPI (scripts/windows/audio-test.sh);
#   6. the download: a zip and an NSIS installer (scripts/windows/package.sh),
#      the zip's file list, the program started from the unpacked zip, and
#      the installer installing and uninstalling under Wine.
#
#   check-windows.sh            all of the above
#   check-windows.sh --package  1, 2 and the download only; prints the zip's
#                               and the installer's paths as its last lines
#
# The cache: ${QUENLIT_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quenlit-win}.
# Each library is rebuilt when its recipe below changes (the recipe's version
# is in its stamp file); delete the folder to build them all again. A cold
# cache costs about 75-80 CPU-minutes, most of it Qt. The build tree is
# build-mingw/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=check
case "${1:-}" in
  "") ;;
  --package) mode=package ;;
  *) echo "usage: $0 [--package]" >&2; exit 2 ;;
esac
jobs=${JOBS:-2}
cache=${QUENLIT_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quenlit-win}
prefix=$cache/prefix
build=$root/build-mingw
toolchain=$root/cmake/mingw-w64-x86_64.cmake

# Recipe versions: bump one when its build below changes, so that caches built
# the old way are redone. Qt's also names the Debian source's version.
recipe_fftw=2          # shared: libfftw3-3.dll
recipe_portaudio=2     # shared: libportaudio-2.dll
recipe_ogg=2           # shared: libogg.dll
recipe_flac=3          # shared: libFLAC.dll (C only)
recipe_vorbis=2        # shared: libvorbis.dll, libvorbisenc.dll
recipe_opus=1          # shared: libopus.dll
recipe_sndfile=2       # shared: libsndfile-1.dll, on the four above
recipe_googletest=1
recipe_runtime=1       # the MinGW-w64 runtime DLLs beside the others
recipe_qt=6.4.2-1      # scripts/windows/build-qt.sh
recipe_qcustomplot=2.1.0-1  # scripts/windows/qcustomplot/CMakeLists.txt

say() { echo "check-windows: $*"; }
# In --package mode, only the two paths go to standard output at the end.
if [ "$mode" = package ]; then
  exec 3>&1 1>&2
fi

[ -n "${SKIP_DEPS:-}" ] || bash scripts/install-deps.sh --windows

mkdir -p "$cache/logs" "$prefix"
# Runs a step with its output in a log, shown only when the step fails.
quietly() {
  local name=$1
  shift
  if ! "$@" >"$cache/logs/$name.log" 2>&1; then
    say "failed: $*"
    tail -n 40 "$cache/logs/$name.log" >&2
    say "full log in $cache/logs/$name.log"
    exit 1
  fi
}

# Seconds each stage took, printed at the end.
timings=()
stage_start=0
begin() { stage_start=$SECONDS; say "$*"; }
took() { timings+=("$1 $((SECONDS - stage_start))s"); }

stamp() { echo "$prefix/.built-$1-$2"; }
built() { [ -e "$(stamp "$1" "$2")" ]; }
mark() { rm -f "$prefix/.built-$1-"*; touch "$(stamp "$1" "$2")"; }

# Debian's source packages through a private apt configuration: deb-src
# entries for the Debian archives this machine already uses, without touching
# the system's own sources. Each package is unpacked (with Debian's patches)
# into $cache/src/<package>/.
apt_opts=()
fetch_source() {
  local package=$1
  [ -e "$cache/src/$package/.fetched" ] && return
  local apt=$cache/apt
  if [ ${#apt_opts[@]} -eq 0 ]; then
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    local signed=""
    [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
      signed="[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
        'Identifier: Packages' 'Origin: Debian' | sort -u |
      sed "s|^|deb-src $signed|" >"$apt/sources.list"
    if [ ! -s "$apt/sources.list" ]; then
      say "no Debian archive among apt's sources: cannot fetch the source packages"
      exit 1
    fi
    apt_opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
    quietly apt-update apt-get "${apt_opts[@]}" update
  fi
  say "fetching Debian's source of $package"
  rm -rf "$cache/src/$package"
  mkdir -p "$cache/src/$package"
  (cd "$cache/src/$package" && quietly "apt-source-$package" apt-get "${apt_opts[@]}" source "$package")
  touch "$cache/src/$package/.fetched"
}
# The unpacked source tree of a fetched package.
source_dir() { find "$cache/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1; }

# With DEP_TARGET set, only that target is built (and installed with the rest
# of the install rules, which must not need anything else).
cmake_dep() {  # name source-dir cmake-options...
  local name=$1 src=$2
  shift 2
  rm -rf "$cache/build/$name"
  quietly "$name-configure" cmake -S "$src" -B "$cache/build/$name" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUENLIT_WIN_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  quietly "$name-build" cmake --build "$cache/build/$name" -j"$jobs" ${DEP_TARGET:+--target "$DEP_TARGET"}
  quietly "$name-install" cmake --install "$cache/build/$name"
  rm -rf "$cache/build/$name"
}

if ! built fftw $recipe_fftw; then
  fetch_source fftw3
  begin "building FFTW for Windows (a few minutes, once)"
  # FFTW's CMake build knows no aligned malloc for MinGW: it brings its own.
  cmake_dep fftw "$(source_dir fftw3)" -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_C_FLAGS=-DWITH_OUR_MALLOC -DENABLE_THREADS=OFF -DENABLE_OPENMP=OFF \
    -DENABLE_SSE2=ON -DBUILD_TESTS=OFF -DDISABLE_FORTRAN=ON
  mark fftw $recipe_fftw
  took "FFTW"
fi

if ! built portaudio $recipe_portaudio; then
  fetch_source portaudio19
  begin "building PortAudio for Windows (MME, WASAPI)"
  rm -rf "$cache/build/portaudio"
  mkdir -p "$cache/build"
  # Its configure builds in the source tree only; the patch lets the WASAPI
  # host compile against MinGW-w64's own Windows SDK headers.
  cp -a "$(source_dir portaudio19)" "$cache/build/portaudio"
  (
    cd "$cache/build/portaudio"
    quietly portaudio-patch patch -p1 -i "$root/scripts/windows/portaudio-mingw-wasapi.patch"
    quietly portaudio-configure ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" \
      --with-winapi=wmme,wasapi --enable-shared --disable-static \
      --without-jack --without-alsa --without-oss PKG_CONFIG=false \
      CC="$(command -v x86_64-w64-mingw32-gcc-posix)"
    quietly portaudio-build make -j"$jobs"
    quietly portaudio-install make install
  )
  rm -rf "$cache/build/portaudio"
  mark portaudio $recipe_portaudio
  took "PortAudio"
fi

# libsndfile for recordings and measuring files, with FLAC. Its CMake build
# takes FLAC, Vorbis and Opus together or none of them, so all three come
# (with Ogg under them): a few C libraries, cheap beside Qt. Each is trimmed to
# the library itself; stack protection is off, since under MinGW-w64 it would
# bring libssp-0.dll along. A library rebuilt leaves those on it as they are
# (their DLLs load it by name): bump theirs too when its DLL's name changes.
# Ogg's and Vorbis's .def files name their DLL in a LIBRARY line (bare, which
# GNU ld refuses, or "ogg", which would make the others load ogg.dll): it is
# dropped, so that each DLL is known by its file's name.
if ! built ogg $recipe_ogg; then
  fetch_source libogg
  begin "building Ogg for Windows"
  rm -rf "$cache/build/ogg-src"
  mkdir -p "$cache/build"
  cp -a "$(source_dir libogg)" "$cache/build/ogg-src"
  sed -i '/^LIBRARY\b/d' "$cache/build/ogg-src"/win32/*.def
  cmake_dep ogg "$cache/build/ogg-src" -DBUILD_SHARED_LIBS=ON -DINSTALL_DOCS=OFF \
    -DBUILD_TESTING=OFF
  rm -rf "$cache/build/ogg-src"
  mark ogg $recipe_ogg
  took "Ogg"
fi

if ! built flac $recipe_flac; then
  fetch_source flac
  begin "building FLAC for Windows"
  # The library alone: its build makes a benchmark and the programs' helper
  # libraries whatever the options say.
  DEP_TARGET=FLAC cmake_dep flac "$(source_dir flac)" -DBUILD_SHARED_LIBS=ON -DBUILD_CXXLIBS=OFF \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
  mark flac $recipe_flac
  took "FLAC"
fi

if ! built vorbis $recipe_vorbis; then
  fetch_source libvorbis
  begin "building Vorbis for Windows"
  rm -rf "$cache/build/vorbis-src"
  mkdir -p "$cache/build"
  cp -a "$(source_dir libvorbis)" "$cache/build/vorbis-src"
  sed -i '/^LIBRARY\b/d' "$cache/build/vorbis-src"/win32/*.def
  cmake_dep vorbis "$cache/build/vorbis-src" -DBUILD_SHARED_LIBS=ON
  rm -rf "$cache/build/vorbis-src"
  mark vorbis $recipe_vorbis
  took "Vorbis"
fi

if ! built opus $recipe_opus; then
  fetch_source opus
  begin "building Opus for Windows"
  # Its release lacks opus_buildtype.cmake, which only picks a default build
  # type; an empty one will do, as the type is given.
  rm -rf "$cache/build/opus-src"
  mkdir -p "$cache/build"
  cp -a "$(source_dir opus)" "$cache/build/opus-src"
  touch "$cache/build/opus-src/opus_buildtype.cmake"
  cmake_dep opus "$cache/build/opus-src" -DBUILD_SHARED_LIBS=ON -DOPUS_BUILD_PROGRAMS=OFF \
    -DBUILD_TESTING=OFF -DOPUS_STACK_PROTECTOR=OFF
  rm -rf "$cache/build/opus-src"
  mark opus $recipe_opus
  took "Opus"
fi

if ! built sndfile $recipe_sndfile; then
  fetch_source libsndfile
  begin "building libsndfile for Windows (FLAC, Ogg Vorbis, Opus)"
  # No MPEG (LAME and mpg123 are not built here); Speex and SQLite only serve
  # its experimental codecs and its regression tests.
  cmake_dep sndfile "$(source_dir libsndfile)" -DBUILD_SHARED_LIBS=ON \
    -DENABLE_COMPATIBLE_LIBSNDFILE_NAME=ON -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
    -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Speex=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON -DCMAKE_DISABLE_FIND_PACKAGE_mp3lame=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Mpg123=ON
  # It turns the codecs off quietly when it finds none of them.
  if ! grep -q '^Requires.private:.*flac' "$prefix/lib/pkgconfig/sndfile.pc"; then
    say "libsndfile was built without FLAC (see $cache/logs/sndfile-configure.log)"
    exit 1
  fi
  mark sndfile $recipe_sndfile
  took "libsndfile"
fi

if ! built googletest $recipe_googletest; then
  begin "building GoogleTest for Windows"
  cmake_dep googletest /usr/src/googletest -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF \
    -DINSTALL_GTEST=ON
  mark googletest $recipe_googletest
  took "GoogleTest"
fi

# The C and C++ runtime of MinGW-w64's compiler (posix threads), which every
# DLL and program built here loads; kept in the prefix's bin/ with the others.
if ! built runtime $recipe_runtime; then
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    found=$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)
    [ -f "$found" ] || { say "the MinGW-w64 runtime $dll was not found"; exit 1; }
    mkdir -p "$prefix/bin"
    cp "$found" "$prefix/bin/"
  done
  mark runtime $recipe_runtime
fi

# Compiler output of Qt, QCustomPlot and Quenlit is cached too (a Quenlit
# build in a fresh clone then mostly hits it).
if command -v ccache >/dev/null 2>&1; then
  # Depend mode: no extra preprocessor run on a miss (a cold cache costs nothing).
  export CCACHE_DIR=$cache/ccache CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-3G} CCACHE_DEPEND=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
else
  launcher=()
fi

if ! built qt $recipe_qt; then
  fetch_source qt6-base
  begin "building Qt $recipe_qt for Windows (about 40 minutes on two idle cores, once)"
  quietly qt bash "$root/scripts/windows/build-qt.sh" "$(source_dir qt6-base)" \
    "$cache/build/qt" "$prefix" "$toolchain" "$jobs"
  rm -rf "$cache/build/qt"
  mark qt $recipe_qt
  took "Qt"
fi

if ! built qcustomplot $recipe_qcustomplot; then
  fetch_source qcustomplot
  begin "building QCustomPlot for Windows"
  cmake_dep qcustomplot "$root/scripts/windows/qcustomplot" -G Ninja "${launcher[@]}" \
    -DQCUSTOMPLOT_SOURCE_DIR="$(source_dir qcustomplot)" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  mark qcustomplot $recipe_qcustomplot
  took "QCustomPlot"
fi

# Wine keeps its Windows folder tree in the cache too; the first start makes it.
# Wine passes no QT_* variable to a program: WINEQT_* arrives as QT_*.
export WINEPREFIX=$cache/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH="Z:${prefix//\//\\}\\bin"
export WINEQT_PLUGIN_PATH="Z:$prefix/plugins"
export WINEQT_QPA_FONTDIR=Z:/usr/share/wine/fonts
export WINEQT_FORCE_STDERR_LOGGING=1
export QUENLIT_WIN_PREFIX=$prefix
wine=$(command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } ||
       command -v wine)
export QUENLIT_WINE=$wine
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
export QUENLIT_WINESERVER=$wineserver
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  begin "preparing the Wine prefix"
  quietly wineboot "$wine" wineboot --init
  took "Wine prefix"
fi
# TEMP on the build's drive (Z:, the root folder), not C:: the window tests
# name their offscreen screen file by its path from the current folder
# (tests/support/test_screen.h), which cannot change drives.
wine_temp=$cache/wine-temp
mkdir -p "$wine_temp"
for var in TEMP TMP; do
  quietly wine-temp "$wine" reg add 'HKCU\Environment' /v $var /t REG_SZ /d "Z:${wine_temp//\//\\}" /f
done

export CCACHE_BASEDIR=$root
begin "cross-building quenlit.exe and its tests"
quietly quenlit-configure cmake --preset mingw-cross "${launcher[@]}"
if [ "$mode" = package ]; then
  quietly quenlit-build cmake --build "$build" -j"$jobs" --target quenlit
else
  quietly quenlit-build cmake --build "$build" -j"$jobs"
fi
took "quenlit.exe and tests"
# Where the program's folder puts it (app/ since the folders have their own lists).
exe=$(find "$build" -maxdepth 2 -name quenlit.exe | head -n 1)
[ -n "$exe" ] || { say "no quenlit.exe in $build"; exit 1; }

# The download: the zip and the installer (scripts/windows/package.sh).
package() {
  begin "making the zip and the installer"
  # The licences of what the download ships: each source package's copyright
  # file, the MinGW-w64 runtime's, and the licence texts they refer to.
  rm -rf "$prefix/licenses"
  mkdir -p "$prefix/licenses"
  for p in fftw3 portaudio19 qt6-base qcustomplot libogg flac libvorbis opus libsndfile; do
    fetch_source "$p"  # kept from the build; fetched again only if gone
    cp "$(source_dir "$p")/debian/copyright" "$prefix/licenses/$p.txt"
  done
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$prefix/licenses/gcc-mingw-w64-runtime.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$prefix/licenses/mingw-w64.txt"
  for l in GPL-2 GPL-3 LGPL-2.1 LGPL-3; do
    cp "/usr/share/common-licenses/$l" "$prefix/licenses/$l.txt"
  done
  quietly package bash "$root/scripts/windows/package.sh" "$build" "$exe" "$prefix"
  took "packaging"
  zip=$(sed -n 1p "$build/package/paths")
  installer=$(sed -n 2p "$build/package/paths")
}

if [ "$mode" = package ]; then
  package
  for t in "${timings[@]}"; do say "took: $t"; done
  exec 1>&3
  echo "$zip"
  echo "$installer"
  exit 0
fi

begin "running the tests under Wine (window tests offscreen)"
export WINEQT_QPA_PLATFORM=offscreen
# A failure here is reported at the end, after the other checks have run.
failed=()
(cd "$build" && ctest --output-on-failure -j"$jobs" 2>&1 | tee "$cache/logs/ctest.log") ||
  failed+=("tests under Wine")
unset WINEQT_QPA_PLATFORM
took "tests under Wine"

# The count on each side: the Qt Test programs that need the virtual ALSA
# capture device (e2e_*) run on Linux only (make test); audio on Windows is
# checked end to end below instead.
# GoogleTest cases passed in each GoogleTest program (LastTest.log before ctest -N rewrites it).
core_cases=$(grep -ao '\[  PASSED  \] [0-9]* test' "$build/Testing/Temporary/LastTest.log" |
             grep -o '[0-9][0-9]*' | paste -sd+ || true)
wine_tests=$(cd "$build" && ctest -N | sed -n 's/^Total Tests: //p')
gui_all=$(ls "$root"/tests/gui/*_test.cpp | wc -l)
alsa_only=$(grep -lE '#include "support/(virtual_capture|e2e_fixture)\.h"' "$root"/tests/gui/*_test.cpp |
            xargs -n1 basename | sed 's/\.cpp$//')
# Left out on Windows (tests/CMakeLists.txt): measurement_run_test and
# tracks_test move the user's Documents folder through HOME, which Windows
# does not read, and
# rig_test runs Hamlib's rigctld, a program of this machine.
windows_left_out="measurement_run_test tracks_test rig_test"
say "tests: Linux runs the core suite and $gui_all Qt Test programs;" \
    "Wine ran $wine_tests CTest tests: the GoogleTest programs (${core_cases:-?} cases passed)," \
    "$((gui_all - $(echo "$alsa_only" | wc -w) - $(echo "$windows_left_out" | wc -w))) Qt Test programs and their variants;" \
    "not under Wine: $windows_left_out (see tests/CMakeLists.txt) and" \
    "$(echo "$alsa_only" | wc -w) programs that play through the virtual ALSA device:" $alsa_only

begin "starting quenlit.exe under Wine on Xvfb"
bash "$root/scripts/windows/start-test.sh" "$exe" "$build/start-test" || failed+=("start under Wine")
took "start under Wine"

package
begin "checking the download under Wine"
bash "$root/scripts/windows/check-download.sh" "$zip" "$installer" "$build/download-test" ||
  failed+=("download checks")
took "download checks"

begin "measuring a tone through MME and WASAPI under Wine"
bash "$root/scripts/windows/audio-test.sh" "$build" "$build/audio-test" "$exe" || failed+=("audio under Wine")
took "audio under Wine"

for t in "${timings[@]}"; do say "took: $t"; done
if [ ${#failed[@]} -gt 0 ]; then
  say "FAILED: ${failed[*]}"
  exit 1
fi
say "all passed"
