#!/usr/bin/env bash
# Checks the Windows download under Wine (what CI checks):
#   - the zip holds exactly the files listed in scripts/windows/download-files.txt
#     (VERSION there stands for the project's version);
#   - quenlit.exe starts from the unpacked zip with no other DLL on the path
#     (no WINEPATH, no Qt plugin path: only the folder and Windows' own), its
#     window appears and closes (scripts/windows/start-test.sh);
#   - the installer installs silently under Program Files with a Start menu
#     entry and an entry among the installed programs, and its uninstaller
#     removes all of it.
#
#   check-download.sh ZIP INSTALLER OUTPUT-DIR
set -euo pipefail
zip=$(realpath "$1")
installer=$(realpath "$2")
out=$3
here=$(dirname "$(realpath "$0")")
wine=${QUENLIT_WINE:-wine64}
say() { echo "check-download: $*"; }
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")

name=$(basename "$zip" .zip)
version=${name#Quenlit-}
version=${version%-win64}
sed "s/VERSION/$version/g" "$here/download-files.txt" | LC_ALL=C sort >"$out/expected.txt"
unzip -Z1 "$zip" | LC_ALL=C sort >"$out/actual.txt"
if ! diff -u "$out/expected.txt" "$out/actual.txt"; then
  say "the zip's files differ from scripts/windows/download-files.txt (- expected, + in the zip)"
  exit 1
fi
say "the zip holds the $(wc -l <"$out/actual.txt") expected entries"

unzip -q "$zip" -d "$out/unzipped"
say "starting quenlit.exe from the unpacked zip, nothing else on the path"
env -u WINEPATH -u WINEQT_PLUGIN_PATH -u WINEQT_QPA_FONTDIR -u WINEQT_QPA_PLATFORM \
  bash "$here/start-test.sh" "$out/unzipped/$name/quenlit.exe" "$out/start"

say "installing with the installer (silent)"
programs=$("$wine" cmd /c echo %ProgramW6432% 2>/dev/null | tr -d '\r')
dir_unix=$("$wine" winepath -u "$programs\\Quenlit" 2>/dev/null | tr -d '\r')
alluser=$("$wine" cmd /c echo %ProgramData% 2>/dev/null | tr -d '\r')
link_unix=$("$wine" winepath -u "$alluser\\Microsoft\\Windows\\Start Menu\\Programs\\Quenlit.lnk" 2>/dev/null | tr -d '\r')
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quenlit'
rm -rf "$dir_unix"
timeout 300 "$wine" "$installer" /S
[ -f "$dir_unix/quenlit.exe" ] || { say "nothing installed in $programs\\Quenlit"; exit 1; }
[ -f "$dir_unix/Uninstall.exe" ] || { say "no uninstaller in $programs\\Quenlit"; exit 1; }
[ -f "$link_unix" ] || { say "no Start menu entry at $link_unix"; exit 1; }
"$wine" reg query "$key" /reg:64 2>/dev/null | grep -q 'DisplayName.*Quenlit' ||
  { say "no entry among the installed programs ($key)"; exit 1; }
(cd "$out/unzipped/$name" && find . -type f | LC_ALL=C sort) >"$out/zip-files.txt"
(cd "$dir_unix" && find . -type f ! -name Uninstall.exe | LC_ALL=C sort) >"$out/installed-files.txt"
diff -u "$out/zip-files.txt" "$out/installed-files.txt" ||
  { say "the installed files differ from the zip's"; exit 1; }
say "installed in $programs\\Quenlit, Start menu entry and uninstall entry present"

say "uninstalling (silent)"
# The uninstaller copies itself away and returns at once: wait for it.
timeout 300 "$wine" "$dir_unix/Uninstall.exe" /S
for _ in $(seq 120); do
  [ -e "$dir_unix" ] || break
  sleep 0.5
done
[ ! -e "$dir_unix" ] || { say "$programs\\Quenlit is still there after uninstalling:"; find "$dir_unix"; exit 1; }
[ ! -e "$link_unix" ] || { say "the Start menu entry is still there"; exit 1; }
if "$wine" reg query "$key" /reg:64 >/dev/null 2>&1; then
  say "the uninstall entry is still there"
  exit 1
fi
"${QUENLIT_WINESERVER:-wineserver}" -w 2>/dev/null || true
say "passed"
