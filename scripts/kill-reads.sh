#!/usr/bin/env bash
# The check by hand that a read ended done is never lost: reads of daily
# reports from two simulated registers (UDP and a pseudo-terminal) run in
# tests/support/child/ReadDriver.cpp with the program's own start, queue,
# scheduler and workers; the driver is killed (-9) at a random moment, then
# a new start cleans up and the folder is checked: every read that ended done
# is there byte for byte and listed, no part file is left or listed, the
# history never named a missing file. RUNS kills (default 20). Not a test of
# the suite: it takes a minute and its kills come at random moments.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${BIN:-build/bin}
RUNS=${RUNS:-20}
work=$(mktemp -d)
prog=$work/program
mkdir -p "$prog" "$work/fixtures"
cp -r lang/english lang/poland "$prog/"
printf '[LANGUAGE]\r\ndefault=1\r\n' > "$prog/config.ini"
# A daily report of 100 blocks (more than a file buffer holds), its end marked
# in the last one.
python3 - "$work/fixtures/80-1C.bin" <<'PY'
import sys
blocks = bytearray()
for i in range(100):
    b = bytearray((i * 7 + j) & 0x7F for j in range(256))
    if i == 99:
        b[254] = 0xA5
    blocks += b
open(sys.argv[1], 'wb').write(blocks)
PY
# Now and then the register refuses a read: that task fails, and its row and
# its name in the history go.
refusals=()
for n in 150 600 1300 2100 3000 4000; do refusals+=(--fault "refuse:ctUpDailyReport:$n"); done
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
"$BIN/regsim" --udp-port 0 --tcp-port off --program-port off --register-id 1 --machine-type 0 --folder "$work/sim1" \
  --fixtures "$work/fixtures" --fault 'delay:ctUpDailyReport:*:6' "${refusals[@]}" > "$work/sim1.out" 2>&1 &
pids+=($!)
"$BIN/regsim" --udp-port off --tcp-port off --program-port off --serial --register-id 2 --machine-type 0 --folder "$work/sim2" \
  --fixtures "$work/fixtures" --fault 'delay:ctUpDailyReport:*:6' "${refusals[@]}" > "$work/sim2.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q 'udp=' "$work/sim1.out" 2>/dev/null && grep -q 'serial=' "$work/sim2.out" 2>/dev/null && break
  sleep 0.05
done
udp=$(sed -n 's/.*udp=\([0-9]*\).*/\1/p' "$work/sim1.out")
pts=$(sed -n 's/.*serial=\([^ ]*\).*/\1/p' "$work/sim2.out")
echo "program folder $prog; registers: udp $udp, serial $pts"
failed=0
for i in $(seq "$RUNS"); do
  "$BIN/read_driver" "$prog" "$udp" "$pts" > "$work/driver.$i.log" 2>&1 &
  driver=$!
  # A moment between half a second and four seconds into the reads.
  sleep "$(python3 -c 'import random; print(round(random.uniform(0.5, 4.0), 2))')"
  kill -9 "$driver"
  wait "$driver" 2>/dev/null || true
  if result=$("$BIN/read_driver" "$prog" --check 2>/dev/null); then :; else failed=$((failed + 1)); fi
  echo "kill $i: ${result//$'\n'/; }"
done
echo "kills: $RUNS, kills after which the check failed: $failed"
[ "$failed" -eq 0 ] || { echo "kept for a look: $work"; exit 1; }
cleanup
rm -rf "$work"
