#!/usr/bin/env bash
# The paced benchmark in the virtual machine: tms370's EEPROM read against the bare blocking
# loop (tms370-bare-loop, its driver settings at their best), on the guest kernel's own drivers,
# /dev/ttyS0 (8250) and /dev/ttyUSB0 (ftdi_sio), each against a tms370-target that answers like
# a 9600-baud line (paced), then against targets that answer at once (unpaced). Seven pairs a
# device and pace, alternating; prints each ratio and the median, and asserts nothing.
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
pairs=${TMS370_VM_BENCH_PAIRS:-7}

vm_initrd "$dir/initrd.gz"

# bench_round TITLE [TARGET OPTIONS]: a guest booted against two new targets, the pairs on each
# device, the guest powered off; the targets' pace is fixed for a boot, so each pace has its own.
bench_round() {
  local title=$1
  shift
  tmux -S "$sock" kill-server 2>/dev/null || true
  exec 7>&- 8>&-  # the last round's agent FIFOs (closing none is no error)
  rm -f "$dir/ctl.in" "$dir/ctl.out" "$dir/qemu.status"
  [ -n "${tpid_s:-}" ] && { kill "$tpid_s" 2>/dev/null || true; wait "$tpid_s" 2>/dev/null || true; }
  [ -n "${tpid_u:-}" ] && { kill "$tpid_u" 2>/dev/null || true; wait "$tpid_u" 2>/dev/null || true; }
  start_target "$dir/line-s" "$@"
  tpid_s=$tpid
  start_target "$dir/line-u" "$@"
  tpid_u=$tpid
  start_serial_guest
  vm_start=$(date +%s)
  wait_text 'guest$' 180
  ask 'for i in $(seq 100); do [ -e /dev/ttyUSB0 ] && break; sleep 0.1; done; ls /dev/ttyUSB0'
  [ "$answer_status" = 0 ] || fail "no /dev/ttyUSB0 in the guest: $answer"
  echo "$vm_name: $title: guest up after $(elapsed); $pairs pairs a device, tms370 / bare loop"
  for dev in /dev/ttyS0 /dev/ttyUSB0; do
    ask "cd /work && TMPDIR=/work /tms370-bench --pairs $dev $pairs"
    [ "$answer_status" = 0 ] || fail "the paired reads failed on $dev: $answer"
    echo "$answer" | sed "s|^|$title: |"
  done
  keys -l "poweroff -f"
  keys Enter
  for _ in $(seq 100); do [ -e "$dir/qemu.status" ] && break; sleep 0.1; done
}

bench_round paced --pace
bench_round unpaced
