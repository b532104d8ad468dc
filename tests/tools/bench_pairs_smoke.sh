#!/usr/bin/env bash
# tms370-bench --pairs on a pseudo-terminal with an unpaced tms370-target: one pair must run
# through, both sides, and print a ratio and its median; the figures themselves are not judged.
# Usage: bench_pairs_smoke.sh TMS370_BENCH TMS370_TARGET
set -euo pipefail
bench=$1
target=$2
dir=$(mktemp -d)
trap 'kill "$tpid" 2>/dev/null || true; rm -rf "$dir"' EXIT
"$target" --link "$dir/line" > "$dir/target.out" 2>&1 &
tpid=$!
for _ in $(seq 50); do [ -e "$dir/line" ] && break; sleep 0.1; done
out=$(TMPDIR=$dir "$bench" --pairs "$dir/line" 1)
echo "$out"
fig='[0-9.]+ s, CPU [0-9.]+%, [0-9.]+ wakes a byte'
grep -Eq '^'"$dir"'/line: tms370 '"$fig"'; tms370-cli '"$fig"'; bare loop '"$fig"'; ratios [0-9.]+, [0-9.]+$' <<< "$out"
grep -Eq '^'"$dir"'/line: tms370 / bare loop, ratios [0-9.]+, median [0-9.]+$' <<< "$out"
grep -Eq '^'"$dir"'/line: tms370-cli / bare loop, ratios [0-9.]+, median [0-9.]+$' <<< "$out"
# Where perf counts, the calls come from runs of their own, each program's.
if grep -q 'system calls' <<< "$out"; then
  grep -Eq '^'"$dir"'/line: system calls a byte, one run each under perf: tms370 [0-9.]+, tms370-cli [0-9.]+, bare loop [0-9.]+$' <<< "$out"
fi
# No image or folder of the run is left behind.
[ -z "$(ls -A "$dir" | grep -v -e '^line$' -e '^line.lock$' -e '^target.out$')" ]
# A count that is no count is refused, before anything runs.
set +e
for n in 0 7x -1 '' 99999999999; do
  for mode in "--pairs $dir/line" "--pairs-all $dir/line" --records; do
    "$bench" $mode "$n" 2> /dev/null
    st=$?
    [ $st = 2 ] || { echo "$mode '$n': status $st, not 2"; exit 1; }
  done
done
