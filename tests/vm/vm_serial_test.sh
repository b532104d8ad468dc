#!/usr/bin/env bash
# tms370 on the guest kernel's own serial drivers inside a small x86 virtual machine: QEMU's
# 16550 as /dev/ttyS0 (the 8250 driver) and QEMU's FT232 USB adapter as /dev/ttyUSB0 (xhci,
# usbserial, ftdi_sio), each connected to a tms370-target of its own. The guest's console is
# driven from tmux; an agent on the guest's fourth serial port answers the host's questions
# (sysfs, CPU time, checksums), and QEMU's monitor pulls the adapter out.
# Usage: vm_serial_test.sh SOURCE_DIR TMS370_TARGET WORK_DIR (made ready by vm_prepare.sh)
set -euo pipefail
vm_src=$(realpath "$1")
target=$(realpath "$2")
work=$(realpath -m "$3")
vm_name=vm_serial
source "$vm_src/tests/vm/vm_lib.sh"
vm_serial_begin

# The image: every byte value twice; both targets start from the same memory pattern.
perl -e 'print map { chr($_ % 256) } 0..511' > "$dir/image.bin"
perl -e 'print map { chr(($_ * 151 + ($_ >> 8) * 7 + 3) % 256) } 0..65535' > "$dir/mem-start.bin"
cp "$dir/mem-start.bin" "$dir/mem-s.bin"
cp "$dir/mem-start.bin" "$dir/mem-u.bin"
# The target's memory once the image is written: the start pattern with the image at 0x1E00.
{ head -c 7680 "$dir/mem-start.bin"; cat "$dir/image.bin"; tail -c +8193 "$dir/mem-start.bin"; } > "$dir/mem-want.bin"
md5_image=$(md5sum < "$dir/image.bin" | cut -d' ' -f1)
md5_all=$(tail -c +7681 "$dir/mem-want.bin" | md5sum | cut -d' ' -f1)

vm_initrd "$dir/initrd.gz" "$dir/image.bin" work/image.bin

start_target "$dir/line-s" --memory "$dir/mem-s.bin"
tpid_s=$tpid
start_target "$dir/line-u" --memory "$dir/mem-u.bin"
tpid_u=$tpid
start_serial_guest

# qmp COMMAND-JSON: one command to QEMU's monitor; prints its answer.
qmp() {
  perl -MIO::Socket::UNIX -e '
    my $s = IO::Socket::UNIX->new(Peer => $ARGV[0]) or die "qmp: $!\n";
    <$s>;
    print $s qq({"execute":"qmp_capabilities"}\n);
    <$s>;
    print $s $ARGV[1], "\n";
    while (my $l = <$s>) { next if $l =~ /"event"/; print $l; last }
  ' "$dir/qmp.sock" "$1"
}
# timed_read CHOICE: a read pass from the main menu; prints its seconds, back at the menu.
timed_read() {
  keys 1
  wait_row 8 "Your choise? ->" 30
  local t0
  t0=$(now)
  keys "$1"
  wait_row 10 "Reading... OK!" 600
  seconds "$t0" "$(now)"
  keys x
  wait_row 6 "Select number:" 30
}
write_image() {
  keys 2
  wait_row 2 "Writing... OK!" 300
  keys x
  wait_row 6 "Select number:" 30
}
image_md5() {
  ask "md5sum tms370.bin | cut -d' ' -f1"
  echo "$answer"
}
cpu_ticks_in() {  # cpu_ticks_in SECONDS: the running tms370's CPU time over that long, in 1/100 s
  ask 'p=$(pidof tms370); set -- $(cat /proc/$p/stat); a=$((${14} + ${15})); sleep '"$1"'; set -- $(cat /proc/$p/stat); echo $((${14} + ${15} - a))'
  echo "$answer"
}

# second_refused DEVICE: a second tms370 on the device, while the first runs, is refused.
second_refused() {
  ask "TMS370_LINE=$1 /tms370"
  [ "$answer_status" = 1 ] && [[ $answer == *"Another program has the port open."* ]] ||
    fail "a second tms370 on $1 was not refused (status $answer_status): $answer"
  echo "ok: $1: a second tms370 refused"
}
# read_back DEVICE: write the image, read it back; prints the read's seconds.
read_back() {
  write_image
  local secs
  secs=$(timed_read 1)
  [ "$(image_md5)" = "$md5_image" ] || fail "$1: the EEPROM read does not give back the image written"
  echo "$secs"
}

wait_text 'guest$' 180
echo "$vm_name: guest up after $(elapsed)"
ask 'for i in $(seq 100); do [ -e /dev/ttyUSB0 ] && break; sleep 0.1; done; ls /dev/ttyUSB0'
[ "$answer_status" = 0 ] || fail "no /dev/ttyUSB0 in the guest: $answer"
# The lines as the guest's kernel shows them (no udev here, so no by-id names), no port opened.
ask '/tms370-cli lines'
[ "$answer_status" = 0 ] || fail "tms370-cli lines failed: $answer"
grep -q '^/dev/ttyS0  *16550A UART, driver serial$' <<< "$answer" || fail "tms370-cli lines does not show ttyS0's 16550A: $answer"
grep -q '^/dev/ttyUSB0  *.*(USB 0403:6001), driver ftdi_sio' <<< "$answer" ||
  fail "tms370-cli lines does not show the FT232 adapter: $answer"
echo "ok: tms370-cli lines shows ttyS0 and ttyUSB0 as the guest's kernel has them"
ask 'cat /sys/class/tty/ttyS0/rx_trig_bytes'
trig_before=$answer
[ "$trig_before" -gt 1 ] 2>/dev/null || fail "ttyS0's receive trigger is \"$trig_before\" before tms370 runs; the test needs it above 1"
ask 'cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer'
latency_before=$answer
ask 'cp image.bin tms370.bin'

# ttyS0: the receive trigger at 1 while the program runs, a second tms370 refused, an EEPROM
# write and read, an EEPROM+ROM read; the old trigger back at the end.
run_tms370 /dev/ttyS0
ask 'cat /sys/class/tty/ttyS0/rx_trig_bytes'
[ "$answer" = 1 ] || fail "ttyS0's receive trigger is \"$answer\" while tms370 runs, not 1"
echo "ok: ttyS0: receive trigger $trig_before before, 1 while tms370 runs"
second_refused /dev/ttyS0
secs_s1=$(read_back ttyS0)
echo "ok: ttyS0: EEPROM written and read back ($secs_s1 s for the read)"
secs_all=$(timed_read 2)
[ "$(image_md5)" = "$md5_all" ] || fail "ttyS0: the EEPROM+ROM read is not the target's memory from 0x1E00"
echo "ok: ttyS0: EEPROM+ROM read, 57,856 bytes equal to the target's memory ($secs_all s)"
end_tms370
ask 'cat /sys/class/tty/ttyS0/rx_trig_bytes'
[ "$answer" = "$trig_before" ] || fail "ttyS0's receive trigger is \"$answer\" after tms370 ended, not $trig_before"
echo "ok: ttyS0: receive trigger $trig_before again after the end"

# The same read with the trigger left at its old value: a read-only file is bound over the
# attribute, so the program cannot change it and goes on as it did before.
ask "mkdir -p /tmp && echo $trig_before > /tmp/trig && a=\$(realpath /sys/class/tty/ttyS0/rx_trig_bytes) && mount -o bind /tmp/trig \$a && mount -o remount,bind,ro \$a"
[ "$answer_status" = 0 ] || fail "cannot hold the receive trigger: $answer"
run_tms370 /dev/ttyS0
secs_s8=$(timed_read 1)
end_tms370
ask 'umount $(realpath /sys/class/tty/ttyS0/rx_trig_bytes)'
echo "ok: ttyS0 with the trigger held at $trig_before: EEPROM read in $secs_s8 s"

# Direct ports on the same UART, for comparison (the driver has the port closed now).
run_tms370 ports
secs_ports=$(timed_read 1)
end_tms370
echo "ok: direct ports: EEPROM read in $secs_ports s"

# ttyUSB0: low latency granted, a second tms370 refused, an EEPROM write and read.
ask 'cp image.bin tms370.bin'
run_tms370 /dev/ttyUSB0
ask 'cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer'
[ "$answer" = 1 ] || fail "ttyUSB0's latency timer is \"$answer\" ms while tms370 runs, not 1"
echo "ok: ttyUSB0: latency timer $latency_before ms before, 1 ms while tms370 runs"
second_refused /dev/ttyUSB0
secs_u=$(read_back ttyUSB0)
echo "ok: ttyUSB0: EEPROM written and read back ($secs_u s for the read)"

# The adapter pulled out during a long read: no crash, no spin, ESC ends the pass, the image
# stays, the menu goes on and ESC ends the program with status 0.
keys 1
wait_row 8 "Your choise? ->" 30
keys 2
wait_row 10 "Reading..." 30
sleep 2
[ "$(screen | sed -n 10p | sed 's/ *$//')" = "Reading..." ] || fail "the EEPROM+ROM read over ttyUSB0 ended too soon"
# The target falls silent first, so that the adapter goes with nothing under way on QEMU's side
# of it: QEMU 7.2 was seen to crash (once in about a dozen pulls) when the adapter went while
# its host line was busy. tms370 is then in its wait for an answer, as with a real cable.
kill -USR1 "$tpid_u"
sleep 0.5
reply=$(qmp '{"execute":"device_del","arguments":{"id":"adp"}}')
[[ $reply == *'"return"'* ]] || fail "QEMU did not pull the adapter: $reply"
ask 'for i in $(seq 100); do [ -e /dev/ttyUSB0 ] || break; sleep 0.1; done; [ ! -e /dev/ttyUSB0 ]'
[ "$answer_status" = 0 ] || fail "/dev/ttyUSB0 is still there after the adapter was pulled"
ticks=$(cpu_ticks_in 3)
[ "$ticks" -le 15 ] || fail "tms370 used $ticks/100 s of CPU in 3 s after the adapter was pulled"
echo "ok: adapter pulled: tms370 used $ticks/100 s of CPU in 3 s"
# The line has gone: the pass ends by itself, no ESC needed.
wait_row 10 "Reading... ERROR!" 30
keys x
wait_row 6 "Select number:" 30
[ "$(image_md5)" = "$md5_image" ] || fail "the read cut short by the pulled adapter changed the image"
keys 1
wait_row 8 "Your choise? ->" 30
keys Escape
wait_row 6 "Select number:" 30
end_tms370
echo "ok: adapter pulled: ERROR! without ESC, the image kept, the menu working, status 0"
ask 'TMS370_LINE=/dev/ttyUSB0 /tms370'
[ "$answer_status" = 1 ] && [[ $answer == *"/dev/ttyUSB0: No such file or directory"* ]] ||
  fail "tms370 on a missing adapter did not end with the missing-device message and status 1 (status $answer_status): $answer"
echo "ok: started with the adapter gone: the missing-device message and status 1"

keys -l "poweroff -f"
keys Enter
for _ in $(seq 300); do [ -e "$dir/qemu.status" ] && break; sleep 0.1; done
kill -TERM "$tpid_s" "$tpid_u"
wait "$tpid_s" "$tpid_u" || true
tpid_s= tpid_u=
cmp -s "$dir/mem-s.bin" "$dir/mem-want.bin" || fail "ttyS0's target memory does not hold the image written (and nothing else changed)"
cmp -s "$dir/mem-u.bin" "$dir/mem-want.bin" || fail "ttyUSB0's target memory does not hold the image written (and nothing else changed)"
echo "ok: both targets' memory holds the image, nothing else changed"
echo "$vm_name: EEPROM read, seconds (QEMU does not pace its lines, so these compare the paths, not the wire):"
echo "  direct ports $secs_ports, ttyS0 trigger $trig_before $secs_s8, ttyS0 trigger 1 $secs_s1, ttyUSB0 $secs_u"
echo "$vm_name: all passed in $(elapsed)"
