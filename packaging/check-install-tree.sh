#!/usr/bin/env bash
# Checks an installed Quenlit: the exact list of files, the desktop entry, the
# AppStream metadata, the man page and the icons.
#   check-install-tree.sh PREFIX ENV        checks the tree under PREFIX (for example usr/)
#   check-install-tree.sh --install BUILD ENV  installs BUILD into a temporary prefix first
# ENV is build/packaging/check.env, which names the application id and version.
set -euo pipefail

if [ "${1:-}" = "--install" ]; then
  [ $# -eq 3 ] || { echo "usage: $0 --install BUILD ENV" >&2; exit 2; }
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  cmake --install "$2" --prefix "$tmp/usr" >/dev/null
  set -- "$tmp/usr" "$3"
fi
[ $# -eq 2 ] || { echo "usage: $0 PREFIX ENV" >&2; exit 2; }
prefix=$1
# shellcheck source=/dev/null
. "$2"
: "${app_id:?}" "${version:?}"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in desktop-file-validate appstreamcli man rsvg-convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh --test" >&2; exit 1; }
done

# Exactly these files, nothing missing and nothing stray (a library or header
# installed by accident shows up here).
expected=$(sort <<EOF
bin/quenlit
share/applications/$app_id.desktop
share/doc/quenlit/LICENSE
share/doc/quenlit/README.md
share/doc/quenlit/docs/accuracy.md
share/doc/quenlit/docs/manual.md
share/icons/hicolor/256x256/apps/$app_id.png
share/icons/hicolor/scalable/apps/$app_id.svg
share/man/man1/quenlit.1.gz
share/metainfo/$app_id.metainfo.xml
EOF
)
actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
if [ "$actual" != "$expected" ]; then
  fail "installed files differ from the expected list (< expected, > installed):"
  diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' >&2 || true
fi
[ -x "$prefix/bin/quenlit" ] || fail "bin/quenlit is not executable"

desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
man_page=$prefix/share/man/man1/quenlit.1.gz
svg=$prefix/share/icons/hicolor/scalable/apps/$app_id.svg
png=$prefix/share/icons/hicolor/256x256/apps/$app_id.png

# Hints and warnings count as failures too: the validators print nothing for a clean file.
if [ -f "$desktop" ]; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
  grep -qx "Exec=quenlit" "$desktop" || fail "the desktop entry does not start quenlit"
  for category in Audio HamRadio; do
    grep -q "^Categories=.*\b$category;" "$desktop" || fail "the desktop entry lacks category $category"
  done
fi

if [ -f "$metainfo" ]; then
  out=$(appstreamcli validate --no-net --pedantic --no-color "$metainfo" 2>&1) ||
    fail "appstreamcli validate: $out"
  grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
  grep -q "<screenshot type=\"default\">" "$metainfo" || fail "the metainfo has no default screenshot"
fi

if [ -f "$man_page" ]; then
  # The formatter's warnings, as Debian's package checker gathers them.
  out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man_page" 2>&1 >/dev/null) ||
    fail "man could not format quenlit.1"
  [ -z "$out" ] || fail "man page warnings: $out"
  text=$(MANWIDTH=200 man -l "$man_page" 2>/dev/null)
  grep -q "Quenlit $version" <<<"$text" || fail "the man page does not name version $version"
  grep -q "Quenlit.ini" <<<"$text" || fail "the man page does not name the settings file"
  grep -q "QT_QPA_PLATFORM" <<<"$text" || fail "the man page does not list Qt's environment"
fi

if [ -f "$png" ] && [ -f "$svg" ]; then
  # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
  size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
  [ "$size" = "256x256" ] || fail "the PNG icon is $size, not 256x256"
  # The PNG is rendered from the SVG and committed; a changed SVG needs a new one.
  rendered=$(mktemp)
  rsvg-convert --width 256 --height 256 "$svg" --output "$rendered"
  cmp -s "$rendered" "$png" || fail "the PNG icon is not the SVG's rendering: run packaging/render-icon.sh"
  rm -f "$rendered"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed in $prefix" >&2
  exit 1
fi
echo "install tree OK: $prefix"
