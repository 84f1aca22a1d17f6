#!/usr/bin/env bash
# Runs each fuzz target of the checked build for a given time over its
# corpus, and keeps what it finds.
#
#   tests/fuzz/run-fuzzers.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGETs by name (frames, table_binary,
# ...; default all). Environment: SANITIZE_DIR (the checked build, default
# build-sanitize), FUZZ_DIR (default $SANITIZE_DIR/fuzz), JOBS (default 1).
# Each target's corpus is $FUZZ_DIR/corpus/<target>, seeded from the
# target's own seeds when empty and grown by every run; inputs that crash or
# hang land in $FUZZ_DIR/findings/<target>. Exit status 1 when a target
# found something.
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_EACH=${1:-60}
shift || true
BUILD=$(realpath -m "${SANITIZE_DIR:-build-sanitize}")
OUT=$(realpath -m "${FUZZ_DIR:-$BUILD/fuzz}")
ALL=(frames table_binary table_text spreadsheet report_block settings ini field_codec users
     bus_link firmware web_sd_usb serial_engine
     report_convert readback_records editor_tables editor_blocks logo)
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${ALL[@]}")
# libfreexl is not ours and reads past a buffer of its own on crafted .xls
# files; that report is left out so the runs reach our code.
export ASAN_OPTIONS="suppressions=$PWD/tests/fuzz/asan.supp:detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
found=0
for t in "${TARGETS[@]}"; do
  exe="$BUILD/bin/fuzz_$t"
  [ -x "$exe" ] || { echo "no fuzz target $exe (build with scripts/sanitize.sh)" >&2; exit 2; }
  corpus="$OUT/corpus/$t"
  findings="$OUT/findings/$t"
  mkdir -p "$corpus" "$findings"
  if [ -z "$(ls -A "$corpus")" ]; then
    QELM_FUZZ_SEEDS="$corpus" "$exe" >/dev/null
  fi
  echo "== fuzz_$t: ${SECONDS_EACH}s over $(ls "$corpus" | wc -l) inputs"
  parallel=()
  # Several processes write their logs as fuzz-<n>.log in the current folder.
  if [ "${JOBS:-1}" -gt 1 ]; then parallel=(-jobs="$JOBS" -workers="$JOBS"); fi
  if ! (cd "$OUT" && "$exe" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 "${parallel[@]}" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus") >"$OUT/$t.log" 2>&1; then
    echo "fuzz_$t FOUND A FAULT: $(ls "$findings" | head -3 | tr '\n' ' ')(log: $OUT/$t.log)"
    grep -E "ERROR: |runtime error|SUMMARY" "$OUT/$t.log" | head -5 || true
    found=1
  else
    grep -E "^stat::number_of_executed_units|^cov:|DONE" "$OUT/$t.log" | tail -2 || true
  fi
done
exit $found
