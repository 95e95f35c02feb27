#!/usr/bin/env bash
# Cross-builds Qt 6 (Debian's qt6-base source) for Windows x86-64 with
# MinGW-w64, trimmed to what Quenlit uses: Core, Gui, Widgets, PrintSupport
# (QCustomPlot includes it), Test, the windows, offscreen and minimal platform
# plugins and the windowsvista style plugin, shared libraries. The host tools
# (moc, rcc, uic) are the build machine's own Qt 6 of the same version.
#
# Called by scripts/check-windows.sh:
#   build-qt.sh SOURCE-DIR BUILD-DIR INSTALL-PREFIX TOOLCHAIN-FILE JOBS
# Compiler output is cached with ccache in $CCACHE_DIR when ccache is there.
# Change QT_RECIPE in scripts/check-windows.sh when these options change.
set -euo pipefail
src=$1 build=$2 prefix=$3 toolchain=$4 jobs=$5

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Qt's precompiled headers are cacheable only with these.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

# Two guards Qt 6.4 lacks for this trimmed configuration: the Windows print
# engine uses the DirectWrite font engine, which Gui builds only with Direct2D,
# and the windows plugin asks the dynamic OpenGL loader, which is there only
# with OpenGL.
patch_file=$(dirname "$(realpath "$0")")/qt-mingw-trimmed.patch
if ! patch -d "$src" -p1 -R --dry-run -s -f <"$patch_file" >/dev/null 2>&1; then
  patch -d "$src" -p1 -N -s <"$patch_file"
fi

rm -rf "$build"
# Options: everything Quenlit does not use is off, and every third-party
# library Qt needs is its bundled copy (the Debian source keeps those).
#  - no network, sql, dbus, concurrent, xml, opengl, vulkan, markdown/ODF,
#    no jpeg or gif plugins (the plot exports PNG, BMP and PDF).
#  - tablet events need wintab, which the Debian source leaves out.
#  - Direct2D off saves a second copy of the windows platform plugin; the
#    DirectWrite font engines are built only with Direct2D (Qt 6.4 links the
#    windows plugin against the DirectWrite 3 database otherwise, and the
#    print engine against the DirectWrite engine: the patch above), so fonts
#    go through GDI.
#  - the offscreen plugin needs FreeType.
cmake -G Ninja -S "$src" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUENLIT_WIN_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF \
  "${launcher[@]}" \
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF \
  -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
  -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF \
  -DFEATURE_textodfwriter=OFF -DFEATURE_sessionmanager=OFF \
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
  -DFEATURE_tabletevent=OFF \
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_png=OFF -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
  -DFEATURE_widgets=ON -DFEATURE_printsupport=ON -DFEATURE_testlib=ON
cmake --build "$build" -j"$jobs"
cmake --install "$build"
