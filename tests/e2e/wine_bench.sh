#!/usr/bin/env bash
# The Windows programs under Wine against the native ones, on one tms370-target --pace link
# mapped to COM1, with a warm wineserver: an EEPROM read, seven pairs each, alternating.
# tms370-cli is timed from its start to its exit, Wine's own start (tms370-cli.exe --version,
# the median of seven) reported apart and taken off; tms370 from its trace, the read pass's
# first event to its last (the same measure for both). Prints each ratio and the medians,
# asserts nothing.
# Usage: wine_bench.sh WIN_DIR NATIVE_DIR (WIN_DIR: tms370.exe, tms370-cli.exe; NATIVE_DIR:
# tms370, tms370-cli, tms370-target)
set -euo pipefail
command -v wine > /dev/null || { echo "wine_bench: skipped: no wine (Debian: wine wine64)"; exit 77; }
win=$(realpath "$1")
native=$(realpath "$2")
[ -f "$win/tms370-cli.exe" ] || { echo "wine_bench: skipped: no $win/tms370-cli.exe (win_build makes it)"; exit 77; }
pairs=${TMS370_WINE_BENCH_PAIRS:-7}
dir=$(mktemp -d)
sock=$dir/tmux.sock
export WINEPREFIX=$dir/wine WINEDEBUG=-all
cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  [ -n "${tpid:-}" ] && kill "$tpid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "wine_bench: $*" >&2; exit 1; }

"$native/tms370-target" --link "$dir/line" --pace > "$dir/target.out" 2>&1 &
tpid=$!
for _ in $(seq 50); do [ -e "$dir/line" ] && break; sleep 0.1; done
[ -e "$dir/line" ] || fail "tms370-target did not start"
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$dir/line" /f > /dev/null
wineserver -w
wineserver -p > /dev/null 2>&1  # warm for the whole run: no program pays for its start-up
cd "$dir"

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timed() { local t0 t1; t0=$(now); "$@" > /dev/null 2>&1 || fail "$* failed"; t1=$(now); perl -e 'printf "%.4f", $ARGV[1] - $ARGV[0]' "$t0" "$t1"; }

for _ in $(seq 7); do timed wine "$win/tms370-cli.exe" --version; echo; done > starts
start=$(median < starts)
echo "wine_bench: Wine's own start (tms370-cli.exe --version, median of 7): $start s"

# menu_read LINE PROGRAM...: an EEPROM read in tmux; the read pass's time from its trace.
menu_read() {
  rm -f trace.log status
  local run
  run=$(printf '%q ' env TMS370_LINE="$1" TMS370_TRACE=trace.log WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all "${@:2}")
  TERM=xterm tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" "$run; echo \$? > status"
  wait_screen "Select number:"
  tmux -S "$sock" send-keys 1
  wait_screen "Your choise? ->"
  tmux -S "$sock" send-keys 1
  wait_screen "OK!" 60
  tmux -S "$sock" send-keys x
  wait_screen "Select number:"
  tmux -S "$sock" send-keys Escape Escape
  for _ in $(seq 100); do [ -s status ] && break; sleep 0.1; done
  tmux -S "$sock" kill-server 2>/dev/null || true
  awk '/^# [0-9.]+ read pass: EEPROM / { a = $2 } /^# [0-9.]+ read pass: OK$/ { b = $2 } END { if (a == "" || b == "") exit 1; printf "%.4f", b - a }' trace.log ||
    fail "no read pass in the trace of ${*:2}"
}
wait_screen() {
  local n=$(( ${2:-30} * 4 ))
  for _ in $(seq "$n"); do
    tmux -S "$sock" capture-pane -p | grep -qF "$1" && return 0
    sleep 0.25  # a look four times a second: nothing to slow either side
  done
  fail "\"$1\" never showed: $(tmux -S "$sock" capture-pane -p)"
}

for i in $(seq "$pairs"); do
  n=$(timed "$native/tms370-cli" --quiet --line "$dir/line" read eeprom n.bin)
  w=$(timed wine "$win/tms370-cli.exe" --quiet --line COM1 read eeprom w.bin)
  cmp -s n.bin w.bin || fail "the two reads differ"
  nm=$(menu_read "$dir/line" "$native/tms370")
  wm=$(menu_read COM1 wine "$win/tms370.exe")
  perl -e 'printf "pair %d: tms370-cli %.3f s, tms370-cli.exe %.3f s (%.3f s without the start), ratio %.3f; tms370 %.3f s, tms370.exe %.3f s, ratio %.3f\n",
    $ARGV[0], $ARGV[1], $ARGV[2], $ARGV[2] - $ARGV[3], ($ARGV[2] - $ARGV[3]) / $ARGV[1], $ARGV[4], $ARGV[5], $ARGV[5] / $ARGV[4]' \
    "$i" "$n" "$w" "$start" "$nm" "$wm"
  perl -e 'printf "%.4f %.4f\n", ($ARGV[1] - $ARGV[2]) / $ARGV[0], $ARGV[4] / $ARGV[3]' "$n" "$w" "$start" "$nm" "$wm" >> ratios
done
echo "wine_bench: tms370-cli.exe / native, without Wine's start: ratios $(cut -d' ' -f1 ratios | tr '\n' ' ')median $(cut -d' ' -f1 ratios | median)"
echo "wine_bench: tms370.exe / native, read pass from the trace: ratios $(cut -d' ' -f2 ratios | tr '\n' ' ')median $(cut -d' ' -f2 ratios | median)"
