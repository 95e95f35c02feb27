#!/usr/bin/env bash
# Remakes docs/screenshot.png and docs/run.png: the window, offscreen, measuring three known tones
# from a virtual capture device. Run it after changing anything the window shows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
make --no-print-directory configure BUILD="$build" >/dev/null
cmake --build "$build" -j2 --target quenlit_screenshot >/dev/null
mkdir -p docs
# ALSA and JACK report every device they cannot open while the device list is
# made; those lines are left out, anything else the program says is shown.
QT_QPA_PLATFORM=offscreen "$build/packaging/quenlit_screenshot" docs/screenshot.png --exact \
  2> >(grep -v -E '^(ALSA lib |Jack|jack server|Cannot connect to server|QStandardPaths: XDG_RUNTIME_DIR)' >&2)
# The same with a measurement run of twenty spectra: its plot and line.
QT_QPA_PLATFORM=offscreen "$build/packaging/quenlit_screenshot" docs/run.png --exact --log \
  2> >(grep -v -E '^(ALSA lib |Jack|jack server|Cannot connect to server|QStandardPaths: XDG_RUNTIME_DIR)' >&2)
