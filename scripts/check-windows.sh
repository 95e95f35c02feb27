#!/usr/bin/env bash
# The core on Windows' runtime: cross-builds the widget-free libraries (dsp,
# analysis, capture and display without the plot) and their GoogleTest suite
# for Windows x86-64 with MinGW-w64, and runs the suite under Wine.
#
# FFTW (double precision, no threads), PortAudio (MME and WASAPI) and
# GoogleTest are built for Windows from Debian's own sources, once, into a
# cache outside the repository that later runs reuse:
#   ${QUENLIT_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quenlit-win}
# Delete that folder to build them again. The build tree is build-mingw/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-2}
cache=${QUENLIT_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quenlit-win}
prefix=$cache/prefix
build=$root/build-mingw
toolchain=$root/cmake/mingw-w64-x86_64.cmake
# Bump when a recipe below changes, so that caches built the old way are redone.
recipe=1

say() { echo "check-windows: $*"; }

bash scripts/install-deps.sh --windows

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

# Debian's source packages through a private apt configuration: deb-src
# entries for the Debian archives this machine already uses, without touching
# the system's own sources.
fetch_sources() {
  local apt=$cache/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$cache/src"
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
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  quietly apt-update apt-get "${opts[@]}" update
  (cd "$cache/src" && quietly apt-source apt-get "${opts[@]}" source "$@")
}

cmake_dep() {  # name source-dir cmake-options...
  local name=$1 src=$2
  shift 2
  rm -rf "$cache/build/$name"
  quietly "$name-configure" cmake -S "$src" -B "$cache/build/$name" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUENLIT_WIN_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  quietly "$name-build" cmake --build "$cache/build/$name" -j"$jobs"
  quietly "$name-install" cmake --install "$cache/build/$name"
  rm -rf "$cache/build/$name"
}

stamp() { echo "$prefix/.built-$1-$recipe"; }

if [ ! -e "$(stamp sources)" ]; then
  say "fetching Debian's sources of FFTW and PortAudio"
  rm -rf "$cache/src"
  fetch_sources fftw3 portaudio19
  touch "$(stamp sources)"
fi

if [ ! -e "$(stamp fftw)" ]; then
  say "building FFTW for Windows (a few minutes, once)"
  # FFTW's CMake build knows no aligned malloc for MinGW: it brings its own.
  cmake_dep fftw "$(echo "$cache"/src/fftw3-*/)" \
    -DCMAKE_C_FLAGS=-DWITH_OUR_MALLOC -DENABLE_THREADS=OFF -DENABLE_OPENMP=OFF \
    -DENABLE_SSE2=ON -DBUILD_TESTS=OFF -DDISABLE_FORTRAN=ON
  touch "$(stamp fftw)"
fi

if [ ! -e "$(stamp portaudio)" ]; then
  say "building PortAudio for Windows (MME, WASAPI)"
  rm -rf "$cache/build/portaudio"
  mkdir -p "$cache/build"
  # Its configure builds in the source tree only; the patch lets the WASAPI
  # host compile against MinGW-w64's own Windows SDK headers.
  cp -a "$(echo "$cache"/src/portaudio19-*/)" "$cache/build/portaudio"
  (
    cd "$cache/build/portaudio"
    quietly portaudio-patch patch -p1 -i "$root/scripts/windows/portaudio-mingw-wasapi.patch"
    quietly portaudio-configure ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" \
      --with-winapi=wmme,wasapi --enable-static --disable-shared \
      --without-jack --without-alsa --without-oss PKG_CONFIG=false \
      CC="$(command -v x86_64-w64-mingw32-gcc-posix)"
    quietly portaudio-build make -j"$jobs"
    quietly portaudio-install make install
  )
  rm -rf "$cache/build/portaudio"
  touch "$(stamp portaudio)"
fi

if [ ! -e "$(stamp googletest)" ]; then
  say "building GoogleTest for Windows"
  cmake_dep googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
  touch "$(stamp googletest)"
fi

# Wine keeps its Windows folder tree in the cache too; the first start makes it.
export WINEPREFIX=$cache/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export QUENLIT_WIN_PREFIX=$prefix
wine=$(command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } ||
       command -v wine)
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  say "preparing the Wine prefix"
  quietly wineboot "$wine" wineboot --init
fi

say "cross-building the core and its tests"
quietly quenlit-configure cmake --preset mingw-cross
quietly quenlit-build cmake --build "$build" -j"$jobs" --target quenlit_core_tests quenlit_memory_tests

say "running the core tests under Wine"
cd "$build"
ctest --output-on-failure -j"$jobs"
