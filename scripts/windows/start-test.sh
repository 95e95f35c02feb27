#!/usr/bin/env bash
# A real start of quenlit.exe under Wine, with Qt's windows platform plugin on
# an X server of its own (Xvfb): the window appears, a screenshot shows the
# plot's black background, the window closes when asked (WM_CLOSE, as its
# close button sends), and the settings file it wrote on closing is where a
# Windows user's is: %APPDATA%\Quenlit.ini (the registry is not used).
#
#   start-test.sh QUENLIT-EXE OUTPUT-DIR
# Uses the Wine set-up of scripts/check-windows.sh (WINEPREFIX, WINEPATH and
# QUENLIT_WINE); the screenshot is OUTPUT-DIR/start.png.
set -euo pipefail
exe=$(realpath "$1")
out=$2
wine=${QUENLIT_WINE:-wine64}
mkdir -p "$out"
out=$(realpath "$out")

if [ "${3:-}" != --inside ]; then
  # -a: the first free display; the screen is a desktop's.
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$exe" "$out" --inside
fi

say() { echo "start-test: $*"; }
# The platform plugin is the windows one: no offscreen override may leak in.
unset WINEQT_QPA_PLATFORM QT_QPA_PLATFORM

appdata=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
ini_unix=$("$wine" winepath -u "$appdata\\Quenlit.ini" 2>/dev/null | tr -d '\r')
[ -n "$ini_unix" ] || { say "cannot find %APPDATA% in the Wine prefix"; exit 1; }
rm -f "$ini_unix"

"$wine" "$exe" >"$out/quenlit.log" 2>&1 &
pid=$!
cleanup() { kill "$pid" 2>/dev/null || true; "${QUENLIT_WINESERVER:-wineserver}" -k 2>/dev/null || true; }
trap cleanup EXIT

window=""
for _ in $(seq 120); do
  window=$(xdotool search --onlyvisible --name '^Quenlit 1\.0$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || { say "quenlit.exe ended before its window appeared:"; cat "$out/quenlit.log"; exit 1; }
  sleep 0.5
done
[ -n "$window" ] || { say "no Quenlit window within a minute"; cat "$out/quenlit.log"; exit 1; }
say "window $window: $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"

# Give it time to open its device (none here) and draw.
sleep 4
import -window root "$out/start.png"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The plot takes most of the window: most of the middle of the window is the
# plot's black background (grid lines and labels aside).
cx=$((X + WIDTH / 4)) cy=$((Y + HEIGHT / 3)) w=$((WIDTH / 2)) h=$((HEIGHT / 4))
dark=$(convert "$out/start.png" -crop "${w}x${h}+${cx}+${cy}" +repage -colorspace gray \
         -threshold 10% -format '%[fx:1-mean]' info:)
say "plot region ${w}x${h}+${cx}+${cy}: $(awk -v d="$dark" 'BEGIN{printf "%.0f", d*100}')% black"
if ! awk -v d="$dark" 'BEGIN{exit !(d > 0.6)}'; then
  say "the middle of the window is not the plot's black background (see $out/start.png)"
  exit 1
fi

# Close it as Windows' close button does (taskkill without /f sends WM_CLOSE).
"$wine" taskkill /im quenlit.exe >/dev/null 2>&1 || true
for _ in $(seq 60); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$pid" 2>/dev/null; then
  say "quenlit.exe did not end within 30 s of being closed"
  exit 1
fi
wait "$pid" || { say "quenlit.exe ended with status $?"; cat "$out/quenlit.log"; exit 1; }
trap - EXIT
"${QUENLIT_WINESERVER:-wineserver}" -k 2>/dev/null || true

if [ ! -s "$ini_unix" ]; then
  say "no settings file at $appdata\\Quenlit.ini after closing"
  exit 1
fi
grep -q '^fft_val=' "$ini_unix" || { say "the settings file lacks the window's values:"; cat "$ini_unix"; exit 1; }
say "settings written to $appdata\\Quenlit.ini ($ini_unix)"
say "passed"
