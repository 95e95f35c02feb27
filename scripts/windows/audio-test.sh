#!/usr/bin/env bash
# Audio on Windows through Wine, end to end: a virtual ALSA capture device on
# this machine (the same kind as the Linux end-to-end tests': a `file` PCM
# reading a named pipe that is fed a steady tone) reaches the Windows program
# through Wine's winealsa driver, and so through PortAudio's MME and WASAPI
# host APIs. tests/windows/wine_audio_test.cpp then opens the program's window
# (quenlit.exe's AudioAnalyzer with the real PortAudio), finds the device
# under both host APIs, checks the status line against the tone's true
# frequency on each, switches devices in quick succession, and closes the
# window while it captures. A hang fails it (timeout).
#
#   audio-test.sh BUILD-DIR OUTPUT-DIR
# Uses the Wine set-up of scripts/check-windows.sh (WINEPREFIX, WINEPATH,
# QUENLIT_WINE).
set -euo pipefail
build=$(realpath "$1")
out=$2
wine=${QUENLIT_WINE:-wine64}
mkdir -p "$out"
out=$(realpath "$out")
say() { echo "audio-test: $*"; }

# The tone: 10 cycles in 1024 samples, read at 48000 samples a second, so
# 468.75 Hz; amplitude 0.5. Wine may open the device at another rate: ALSA's
# plug converts, and the tone's frequency stays.
rate=48000 cycles=10 period=1024
tone_hz=$(awk -v r=$rate -v c=$cycles -v p=$period 'BEGIN{printf "%.6f", r*c/p}')

home=$(mktemp -d "${TMPDIR:-/tmp}/quenlit-wine-audio.XXXXXX")
fifo=$home/capture.f32
mkfifo "$fifo"
writer=""
cleanup() {
  [ -n "$writer" ] && kill "$writer" 2>/dev/null || true
  "${QUENLIT_WINESERVER:-wineserver}" -k 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

# The PCM, as the default capture device and under its own name. Wine's
# ALSA driver lists the default, and the named PCM through its registry value
# ALSAInputDevices. The name is longer than MME's 31 characters, so MME lists
# it cut and WASAPI in full: two entries in the window's device list, which
# keeps one entry per name.
pcm() {
  cat <<EOF
pcm.$1 {
  type plug
  slave {
    pcm { type file; slave.pcm "null"; file "/dev/null"; infile "$fifo"; format "raw" }
    format FLOAT_LE
    rate $rate
    channels 1
  }
}
EOF
}
{ pcm '!default'; pcm quenlit_virtual_tone_capture_device; } >"$home/.asoundrc"

# The pipe is held open for reading and writing by the writer, so ALSA's
# opens never wait and no write fails for want of a reader.
python3 - "$fifo" "$cycles" "$period" <<'EOF' &
import math, os, struct, sys
fifo, cycles, period = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
one = struct.pack("<%df" % period,
                  *(0.5 * math.sin(2 * math.pi * cycles * n / period) for n in range(period)))
block = one * 64
fd = os.open(fifo, os.O_RDWR)
while True:
    os.write(fd, block)
EOF
writer=$!

"${QUENLIT_WINESERVER:-wineserver}" -k 2>/dev/null || true
export HOME=$home
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /t REG_SZ /d alsa /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Drivers\winealsa.drv' /v ALSAInputDevices \
  /t REG_MULTI_SZ /d quenlit_virtual_tone_capture_device /f >/dev/null 2>&1
# Wine enumerates its audio devices once per wineserver session.
"${QUENLIT_WINESERVER:-wineserver}" -k 2>/dev/null || true

say "tone of $tone_hz Hz through ALSA PCM quenlit_virtual_tone_capture_device (and the default PCM)"
export WINEQT_QPA_PLATFORM=offscreen QUENLIT_TONE_HZ=$tone_hz QUENLIT_DEVICE=quenlit_virtual_tone
status=0
timeout 300 "$wine" "$build/tests/windows/wine_audio_test.exe" 2>&1 | tee "$out/wine_audio_test.log" ||
  status=$?
[ "$status" -eq 124 ] && say "timed out: something hung"
[ "$status" -eq 0 ] || { say "failed"; exit 1; }
say "passed"
