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
# Then quenlit.exe itself, with Qt's windows platform plugin on Xvfb, once per
# host API: the device is chosen with the keyboard, the peaks are copied with
# Ctrl+C as a user would and read from the X clipboard, and the program is
# closed (WM_CLOSE) while it captures.
#
#   audio-test.sh BUILD-DIR OUTPUT-DIR QUENLIT-EXE
# Uses the Wine set-up of scripts/check-windows.sh (WINEPREFIX, WINEPATH,
# QUENLIT_WINE).
set -euo pipefail
build=$(realpath "$1")
out=$2
exe=$(realpath "$3")
wine=${QUENLIT_WINE:-wine64}
mkdir -p "$out"
out=$(realpath "$out")
if [ "${4:-}" != --inside ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$build" "$out" "$exe" --inside
fi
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
import fcntl, math, os, struct, sys
fifo, cycles, period = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
one = struct.pack("<%df" % period,
                  *(0.5 * math.sin(2 * math.pi * cycles * n / period) for n in range(period)))
block = one * 64
fd = os.open(fifo, os.O_RDWR)
try:
    fcntl.fcntl(fd, 1031, 1 << 20)  # F_SETPIPE_SZ
except OSError:
    pass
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

# quenlit.exe itself: a 16384-point frame around the tone, stored in its
# settings file as a user would have left it. The device is chosen with the
# keyboard, on the device list that has the focus at start. Its entries here:
# "Wine Sound Mapper - Input" and "In: default" (MME's), the device's name cut
# to 31 characters (MME's), and its whole name (WASAPI's) last.
unset WINEQT_QPA_PLATFORM
appdata=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
ini=$("$wine" winepath -u "$appdata\\Quenlit.ini" 2>/dev/null | tr -d '\r')
[ -n "$ini" ] || { say "cannot find %APPDATA% in the Wine prefix"; exit 1; }

measure_with_exe() {
  local api=$1
  shift
  printf '[General]\nfft_val=14\ncenter_hz=%s\nspan_hz=200\n' "$tone_hz" >"$ini"
  "$wine" "$exe" >"$out/quenlit-$api.log" 2>&1 &
  local pid=$! window=""
  for _ in $(seq 120); do
    window=$(xdotool search --onlyvisible --name '^Quenlit 1\.0$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || { say "quenlit.exe ended before its window appeared"; return 1; }
    sleep 0.5
  done
  [ -n "$window" ] || { say "no Quenlit window within a minute"; return 1; }
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  sleep 1
  xdotool key --delay 100 "$@"

  # Ctrl+C copies the listed peaks ("Frequency (Hz)<TAB>Level (dB)", then a
  # row per peak, the strongest first), read back from the X clipboard until
  # the strongest is the tone to a third of a bin at the lower of the rates
  # Wine opens (44100 / 16384 Hz), as wine_audio_test waits for its status
  # line: ALSA's null device under the pipe keeps no time, so Wine reads ahead
  # of it and drops what overflows its buffer, and some means are smeared by
  # the gaps. The exactness of the measurement is checked on Linux.
  local measured="" copied good=""
  for _ in $(seq 60); do
    sleep 1
    xdotool key --clearmodifiers ctrl+c
    copied=$(timeout 5 xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true)
    measured=$(printf '%s\n' "$copied" | awk -F'\t' 'NR == 2 && $1 ~ /^[0-9.]+$/ {print $1}')
    [ -n "$measured" ] || continue
    if awk -v m="$measured" -v t="$tone_hz" 'BEGIN { d = m - t; if (d < 0) d = -d; exit !(d < 44100 / 16384 / 3) }'; then
      good=1
      break
    fi
  done
  import -window root "$out/quenlit-$api.png" 2>/dev/null || true
  if [ -z "$good" ]; then
    say "$api: quenlit.exe's strongest peak ${measured:-(none)} Hz within a minute, true $tone_hz Hz (see $out/quenlit-$api.png)"
    return 1
  fi
  say "$api: quenlit.exe's strongest peak $measured Hz, true $tone_hz Hz"

  # Closed as its close button does, while it captures.
  local start
  start=$(date +%s%N)
  "$wine" taskkill /im quenlit.exe >/dev/null 2>&1 || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    say "$api: quenlit.exe did not end within 10 s of being closed while capturing"
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  wait "$pid" || { say "$api: quenlit.exe ended with status $? after closing"; return 1; }
  say "$api: quenlit.exe closed while capturing in $(( ($(date +%s%N) - start) / 1000000 )) ms"
}
measure_with_exe MME End Up
measure_with_exe WASAPI End
say "passed"
