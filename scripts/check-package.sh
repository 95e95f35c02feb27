#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it: the control
# fields, the dependencies found from the binary, and the packaged files (the
# same checks as the install-tree test, on the package's own contents).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}

make --no-print-directory deps-test package BUILD="$build" >/dev/null
# shellcheck source=/dev/null
. "$build/packaging/check.env"
deb=$build/quenlit_${version}_amd64.deb
[ -f "$deb" ] || { echo "FAIL: $deb was not built" >&2; exit 1; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quenlit ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# Every library the program links, as dpkg-shlibdeps names its package, and
# the Qt platform plugins without which no window opens.
depends=$(field Depends)
for pkg in libportaudio2 libfftw3-double3 'libqcustomplot[^ ,]*' libqt6core6 libqt6gui6 \
           libqt6widgets6 qt6-qpa-plugins; do
  grep -Eq "(^|, )$pkg( |,|$)" <<<"$depends" || fail "Depends lacks $pkg: $depends"
done

# Everything under /usr, nothing elsewhere; the file list itself is checked
# with the contents below.
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -E '^\./(usr/.*)?$' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
bash packaging/check-install-tree.sh "$tmp/usr" "$build/packaging/check.env" >/dev/null ||
  fail "the packaged files do not pass the install-tree checks"

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed: $deb" >&2
  exit 1
fi
echo "package OK: $deb ($(stat -c %s "$deb") bytes)"
echo "  Depends: $depends"
