#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a bounded time, starting from
# its seed corpus; fails when any target finds a crash, a sanitizer report or
# a disagreement. New inputs and findings stay in the build tree.
# usage: scripts/fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work="$build/fuzz-run"
mkdir -p "$work"

# A locale with a decimal comma, which neither reader may heed.
if [ ! -e "$work/locale/de_DE.UTF-8" ]; then
  mkdir -p "$work/locale"
  localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" >/dev/null 2>&1 || true
fi
in_locale=(env)
if [ -e "$work/locale/de_DE.UTF-8" ]; then
  in_locale=(env LOCPATH="$work/locale" LC_ALL=de_DE.UTF-8)
fi

# The settings target writes three small files per input and syncs them:
# in memory where there is some, and gone afterwards even after a crash.
scratch=$(mktemp -d /dev/shm/quenlit-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=()
run() {
  local name=$1
  shift
  local out="$work/$name"
  mkdir -p "$out/corpus"
  # libFuzzer writes new inputs into the first folder only: the seeds in the
  # repository are read, never written.
  if "${in_locale[@]}" "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=30 \
      -print_final_stats=1 -dict="$source_dir/tests/fuzz/$name.dict" \
      -artifact_prefix="$out/" "$@" "$out/corpus" "$source_dir/tests/fuzz/corpus/$name" \
      >"$out/log" 2>&1; then
    echo "$name: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$out/log" | tail -n 1)"
  else
    failed+=("$name")
    tail -n 60 "$out/log"
    echo "$name: FAILED; the input is in $out/, the whole log in $out/log"
  fi
}

run number
# A "@Variant(" list of a few bytes can declare a billion entries, for which Qt
# asks for tens of gigabytes at once. Without ASan malloc refuses (or hands out
# pages never touched) and Qt reads on; ASan stops there unless it may refuse too.
# And it must refuse early: a 20 GB block that ASan grants is never touched, but
# freeing it marks its 2.5 GB of shadow, over libFuzzer's memory limit.
TMPDIR="$scratch" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1:max_allocation_size_mb=1024" \
  run settings -detect_leaks=0 -max_len=4096

[ ${#failed[@]} -eq 0 ] || { echo "fuzzing failed: ${failed[*]}"; exit 1; }
