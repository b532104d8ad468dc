#!/usr/bin/env bash
# The paced benchmark in the virtual machine: tms370's EEPROM read against the bare blocking
# loop (tms370-bare-loop, its driver settings at their best), on the guest kernel's own drivers,
# /dev/ttyS0 (8250) and /dev/ttyUSB0 (ftdi_sio), each against a tms370-target that answers like
# a 9600-baud line. Five pairs a device, alternating; prints each ratio and the median, and
# asserts nothing. tms370's time is taken from the host, key to screen.
# Usage: vm_bench.sh SOURCE_DIR TMS370_TARGET WORK_DIR (made ready by vm_prepare.sh)
set -euo pipefail
vm_src=$(realpath "$1")
target=$(realpath "$2")
work=$(realpath -m "$3")
vm_name=vm_bench
source "$vm_src/tests/vm/vm_lib.sh"
vm_serial_begin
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

# tms370_read DEVICE: one EEPROM read on the guest's console, timed from the host: the key
# that starts it to "OK!" on the screen (a trace would time it more finely, but costs the read
# a few per cent under emulation).
tms370_read() {
  run_tms370 "$1"
  keys 1
  wait_row 8 "Your choise? ->" 30
  local t0 t1
  t0=$(now)
  keys 1
  wait_row 10 "Reading... OK!" 300
  t1=$(now)
  keys x
  wait_row 6 "Select number:" 30
  end_tms370
  perl -e 'printf "%.3f", $ARGV[1] - $ARGV[0]' "$t0" "$t1"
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
