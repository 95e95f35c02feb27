#!/usr/bin/env bash
# Installs the Debian packages Quenlit builds with; with --test, also those its
# tests and packaging checks use. Prints one line per step and nothing at all
# when every package is present.
set -euo pipefail

# Build and run: compiler, CMake, Qt 6, QCustomPlot, PortAudio, FFTW, libsndfile. GoogleTest
# and Google Benchmark are here too because the one configure step finds them.
# dpkg-dev (through build-essential) computes the package's dependencies.
packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libqcustomplot-dev
  portaudio19-dev libasound2-dev
  libfftw3-dev libsndfile1-dev
  libgtest-dev libbenchmark-dev
  locales
)

# Tests only: validators for the desktop entry and the AppStream metadata, the
# man page formatter, and the SVG renderer that the icon check compares with;
# clang with its libFuzzer and sanitizer runtimes (make fuzz); Hamlib's rigctld
# and rigctl, whose dummy rig stands in for a receiver.
test_packages=(
  desktop-file-utils appstream
  man-db groff-base
  librsvg2-bin
  clang libclang-rt-dev
  libhamlib-utils
)

# The Windows check (scripts/check-windows.sh) only: the MinGW-w64 cross
# compilers, Wine to run what they build, dpkg-dev to unpack Debian's source
# packages of FFTW, PortAudio, libsndfile and its codecs, Qt and QCustomPlot,
# Python for libsndfile's list of DLL exports, GoogleTest's sources to
# build for Windows, the host's Qt 6 for its build tools (moc, rcc, uic),
# Ninja for Qt's build, ccache, NSIS and zip for the download, and Xvfb,
# xdotool, xclip, x11-utils and ImageMagick to start the program, look at it
# and read what it copies.
windows_packages=(
  cmake make pkg-config ninja-build ccache
  g++-mingw-w64-x86-64-posix
  wine64
  dpkg-dev python3
  googletest
  qt6-base-dev qt6-base-dev-tools
  nsis zip unzip
  xvfb xdotool xclip x11-utils imagemagick
)

case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}") ;;
  --windows) packages=("${windows_packages[@]}") ;;
  *) echo "usage: $0 [--test | --windows]" >&2; exit 2 ;;
esac

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
  cat >&2 <<EOF
install-deps: no apt-get here, so nothing was installed. On Debian or Ubuntu these
packages are needed:
  ${packages[*]}
Elsewhere, install with your own package manager: a C++20 compiler, CMake 3.22 or
later, pkg-config, the Qt 6 Widgets development files, QCustomPlot built for Qt 6
(its CMake package QCustomPlotQt6), PortAudio v19, FFTW 3 (double precision),
GoogleTest and Google Benchmark; for the tests also desktop-file-utils, appstream
(appstreamcli), man-db with groff, rsvg-convert (librsvg), clang with libFuzzer
(make fuzz), and Hamlib's rigctld and rigctl. Then run make again with SKIP_DEPS=1, for
example: make run SKIP_DEPS=1
EOF
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: run as root or install sudo, or install them yourself and rerun." >&2
    exit 1
  fi
  sudo=(sudo)
fi

# apt and dpkg talk a lot; their output goes to a log that is shown only on failure.
log=$(mktemp "${TMPDIR:-/tmp}/quenlit-install-deps.XXXXXX.log")
run_quietly() {
  if ! "$@" >>"$log" 2>&1; then
    echo "install-deps: failed: $*" >&2
    tail -n 20 "$log" >&2
    echo "install-deps: full log in $log" >&2
    exit 1
  fi
}

export DEBIAN_FRONTEND=noninteractive
echo "install-deps: updating the package lists"
run_quietly "${sudo[@]}" apt-get update -q
echo "install-deps: installing ${missing[*]}"
run_quietly "${sudo[@]}" apt-get install -y -q -o Dpkg::Use-Pty=0 "${missing[@]}"
rm -f "$log"
