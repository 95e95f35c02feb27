#!/usr/bin/env bash
# The Windows download, from a cross-built tree (scripts/check-windows.sh):
#   BUILD/package/Quenlit-<version>-win64.zip        a folder with quenlit.exe
#       and everything it loads that Windows does not have: the Qt, QCustomPlot,
#       FFTW, PortAudio, libsndfile (with FLAC, Ogg, Vorbis and Opus) and
#       MinGW-w64 runtime DLLs, the windows platform plugin
#       and the windowsvista style plugin, README.md, LICENSE.txt and, in
#       licenses/, the licences of the libraries shipped;
#   BUILD/package/Quenlit-<version>-win64-setup.exe  an NSIS installer of the
#       same folder, with a Start menu entry and an uninstaller.
# Writes the two paths to BUILD/package/paths and prints them as its last lines.
#
#   package.sh BUILD-DIR QUENLIT-EXE PREFIX
# PREFIX holds the libraries built for Windows (bin/, plugins/) and their
# licences (licenses/).
set -euo pipefail
build=$(realpath "$1")
exe=$(realpath "$2")
prefix=$(realpath "$3")
root=$(realpath "$(dirname "$0")/../..")
objdump=x86_64-w64-mingw32-objdump
strip=x86_64-w64-mingw32-strip

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package: no project version in $build/CMakeCache.txt" >&2; exit 1; }
name=Quenlit-$version-win64
out=$build/package
stage=$out/$name
rm -rf "$out"
mkdir -p "$stage/platforms" "$stage/styles"

cp "$exe" "$stage/quenlit.exe"
cp "$prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp "$root/README.md" "$stage/README.md"
cp "$root/LICENSE" "$stage/LICENSE.txt"
# A download without the notices of what it ships is not one to hand out.
if ! ls "$prefix"/licenses/*.txt >/dev/null 2>&1; then
  echo "package: no licences in $prefix/licenses" >&2
  exit 1
fi
mkdir -p "$stage/licenses"
cp "$prefix"/licenses/*.txt "$stage/licenses/"

# Every DLL the program and the plugins load, and those these load, taken from
# the prefix; the rest must be Windows' own (a DLL found in neither is an error).
system_dlls=$(mktemp)
trap 'rm -f "$system_dlls"' EXIT
# Windows' own DLLs, as Wine provides them, lower-case.
for d in "${WINEPREFIX:-$HOME/.wine}/drive_c/windows/system32" /usr/lib/x86_64-linux-gnu/wine/x86_64-windows; do
  [ -d "$d" ] && ls "$d"
done | tr 'A-Z' 'a-z' | sort -u >"$system_dlls"
if [ ! -s "$system_dlls" ]; then
  echo "package: no Wine system DLL folder to tell Windows' own DLLs from missing ones" >&2
  exit 1
fi
declare -A seen=()
queue=("$stage/quenlit.exe" "$stage/platforms/qwindows.dll" "$stage/styles/qwindowsvistastyle.dll")
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    key=$(echo "$dll" | tr 'A-Z' 'a-z')
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    found=$(find "$prefix/bin" -maxdepth 1 -iname "$dll" | head -n 1)
    if [ -n "$found" ]; then
      cp "$found" "$stage/"
      queue+=("$stage/$(basename "$found")")
    elif [[ $key == api-ms-win-* || $key == ext-ms-* ]] || grep -qxF "$key" "$system_dlls"; then
      :
    else
      echo "package: $(basename "$file") needs $dll, found neither in $prefix/bin nor in Windows" >&2
      exit 1
    fi
  done < <("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
find "$stage" -iname '*.exe' -o -iname '*.dll' | while read -r f; do "$strip" --strip-unneeded "$f"; done

zip=$out/$name.zip
(cd "$out" && rm -f "$zip" && find "$name" | LC_ALL=C sort | zip -X -q -9 "$zip" -@)

# The installer: the same folder, and an uninstaller that removes exactly
# these files (never the folder's other contents).
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) | while read -r f; do
  echo "  Delete \"\$INSTDIR\\${f//\//\\}\""
done >"$out/uninstall-files.nsh"
(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r) | while read -r d; do
  echo "  RMDir \"\$INSTDIR\\${d//\//\\}\""
done >>"$out/uninstall-files.nsh"
installer=$out/$name-setup.exe
makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$installer" \
  -DUNINSTALL_FILES="$out/uninstall-files.nsh" -DLICENSE_FILE="$stage/LICENSE.txt" -DICON="$root/packaging/quenlit.ico" \
  "$root/scripts/windows/quenlit.nsi" >&2

printf '%s\n%s\n' "$zip" "$installer" >"$out/paths"
cat "$out/paths"
