#!/usr/bin/env bash
# The paced benchmark in the virtual machine: tms370's EEPROM read against the bare blocking
# loop (tms370-bare-loop, its driver settings at their best), on the guest kernel's own drivers,
# /dev/ttyS0 (8250) and /dev/ttyUSB0 (ftdi_sio), each against a tms370-target that answers like
# a 9600-baud line. Five pairs a device, alternating; prints each ratio and the median, and
# asserts nothing. tms370's time is its trace's, from the first byte sent to the last answer.
# Usage: vm_bench.sh SOURCE_DIR TMS370_TARGET WORK_DIR (made ready by vm_prepare.sh)
set -euo pipefail
vm_src=$(realpath "$1")
target=$(realpath "$2")
work=$(realpath -m "$3")
vm_name=vm_bench
source "$vm_src/tests/vm/vm_lib.sh"
dir=$(mktemp -d)
sock=$dir/tmux.sock
cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  [ -n "${tpid_s:-}" ] && kill "$tpid_s" 2>/dev/null || true
  [ -n "${tpid_u:-}" ] && kill "$tpid_u" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
vm_paths "$work"
[ -x "$static_loop" ] || fail "no static tms370-bare-loop in $work (vm_prepare.sh makes it)"
pairs=${TMS370_VM_BENCH_PAIRS:-5}

vm_initrd "$dir/initrd.gz"
start_target "$dir/line-s" --pace
tpid_s=$tpid
start_target "$dir/line-u" --pace
tpid_u=$tpid
start_serial_guest
vm_start=$(date +%s)
wait_text 'guest$' 180
ask 'for i in $(seq 100); do [ -e /dev/ttyUSB0 ] && break; sleep 0.1; done; ls /dev/ttyUSB0'
[ "$answer_status" = 0 ] || fail "no /dev/ttyUSB0 in the guest: $answer"

# tms370_read DEVICE: one EEPROM read on the guest's console, timed by its trace.
tms370_read() {
  ask 'rm -f /work/t.log'
  run_tms370 "$1" "TMS370_TRACE=/work/t.log"
  keys 1
  wait_row 8 "Your choise? ->" 30
  keys 1
  wait_row 10 "Reading... OK!" 300
  keys x
  wait_row 6 "Select number:" 30
  end_tms370
  ask "awk '\$2 == \">\" && !first { first = \$1 } \$2 == \"<\" { last = \$1 } END { printf \"%.4f\\n\", last - first }' /work/t.log"
  echo "$answer"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "$vm_name: guest up after $(elapsed); $pairs pairs a device, tms370 / bare loop"
for dev in /dev/ttyS0 /dev/ttyUSB0; do
  ratios=()
  for _ in $(seq "$pairs"); do
    ours=$(tms370_read "$dev")
    ask "/tms370-bare-loop $dev"
    [ "$answer_status" = 0 ] || fail "the bare loop failed on $dev: $answer"
    loop=$answer
    ratio=$(perl -e 'printf "%.3f", $ARGV[0] / $ARGV[1]' "$ours" "$loop")
    ratios+=("$ratio")
    echo "$dev: tms370 $ours s, bare loop $loop s, ratio $ratio"
  done
  echo "$dev: ratios ${ratios[*]}, median $(median "${ratios[@]}")"
done
keys -l "poweroff -f"
keys Enter
