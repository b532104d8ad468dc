#!/usr/bin/env bash
# The paced benchmark in the virtual machine: tms370's EEPROM read against the bare blocking
# loop (tms370-bare-loop, its driver settings at their best), on the guest kernel's own drivers,
# /dev/ttyS0 (8250) and /dev/ttyUSB0 (ftdi_sio), each against a tms370-target that answers like
# a 9600-baud line. Five pairs a device, alternating; prints each ratio and the median, and
# asserts nothing.
# Both sides are timed in the guest (tms370-bench --pairs runs tms370 in a pseudo-terminal
# there): the host looks at nothing while they run, since a host that polls the guest's screen
# slows the guest's serial answers by several per cent.
# Usage: vm_bench.sh SOURCE_DIR TMS370_TARGET WORK_DIR (made ready by vm_prepare.sh)
set -euo pipefail
vm_src=$(realpath "$1")
target=$(realpath "$2")
work=$(realpath -m "$3")
vm_name=vm_bench
source "$vm_src/tests/vm/vm_lib.sh"
vm_serial_begin
[ -x "$static_loop" ] || fail "no static tms370-bare-loop in $work (vm_prepare.sh makes it)"
[ -x "$static_bench" ] || fail "no static tms370-bench in $work (vm_prepare.sh makes it)"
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

echo "$vm_name: guest up after $(elapsed); $pairs pairs a device, tms370 / bare loop"
for dev in /dev/ttyS0 /dev/ttyUSB0; do
  ask "cd /work && TMPDIR=/work /tms370-bench --pairs $dev $pairs"
  [ "$answer_status" = 0 ] || fail "the paired reads failed on $dev: $answer"
  echo "$answer"
done
keys -l "poweroff -f"
keys Enter
