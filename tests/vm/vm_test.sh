#!/usr/bin/env bash
# tms370 with TMS370_LINE=ports inside a small x86 virtual machine (QEMU, a Debian kernel, an
# initramfs with a static tms370 and a busybox init): the guest's COM1 is QEMU's 16550, which
# QEMU connects to tms370-target's pseudo-terminal; the guest's console is driven from tmux.
# Usage: vm_test.sh SOURCE_DIR TMS370_TARGET WORK_DIR (made ready by vm_prepare.sh)
set -euo pipefail
vm_src=$(realpath "$1")
target=$(realpath "$2")
work=$(realpath -m "$3")
vm_name=vm_test
source "$vm_src/tests/vm/vm_lib.sh"
dir=$(mktemp -d)
sock=$dir/tmux.sock
cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  [ -n "${tpid:-}" ] && kill "$tpid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
vm_paths "$work"

# The image the guest starts with: every byte value twice; the target's memory: a pattern.
perl -e 'print map { chr($_ % 256) } 0..511' > "$dir/image.bin"
perl -e 'print map { chr(($_ * 151 + ($_ >> 8) * 7 + 3) % 256) } 0..65535' > "$dir/mem.bin"
cp "$dir/mem.bin" "$dir/mem-start.bin"

vm_initrd "$dir/initrd.gz" "$dir/image.bin" work/tms370.bin

"$target" --link "$dir/line" --memory "$dir/mem.bin" > "$dir/target.out" 2>&1 &
tpid=$!
for _ in $(seq 50); do [ -e "$dir/line" ] && break; sleep 0.1; done
[ -e "$dir/line" ] || fail "tms370-target did not start"

# -display none, not -nographic: the firmware would otherwise write its banner to COM1.
qemu="qemu-system-x86_64 -machine pc -accel tcg -m 256 -display none -vga none -no-reboot -monitor none \
  -kernel $kernel -initrd $dir/initrd.gz -append 'console=ttyS1 rdinit=/init panic=-1 quiet loglevel=1' \
  -chardev serial,id=com1,path=$dir/line -serial chardev:com1 \
  -chardev stdio,id=con,signal=off -serial chardev:con -serial file:$dir/dump.bin"
TERM=xterm tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" "$qemu; echo qemu-ended > qemu.status; sleep 600"

# Run 1: write the EEPROM from the image, read it back, end.
wait_row 6 "Select number:" 180
echo "vm_test: guest up, tms370 showing its menu after $(elapsed)"
# QEMU hands the divisor and LCR that init_com programmed on to the host tty.
settings=$(stty -F "$dir/line" -a)
echo "$settings" | grep -q "speed 9600 baud" || fail "the line is not at 9600 baud: $settings"
echo "$settings" | grep -qE '(^| )cs8( |$)' || fail "the line is not 8 bits: $settings"
echo "$settings" | grep -qE '(^| )-cstopb( |$)' || fail "the line does not have 1 stop bit: $settings"
echo "ok: line programmed to 9600 baud, 8 bits, 1 stop bit"
keys 2
wait_row 2 "Writing... OK!" 120
echo "ok: EEPROM written ($(elapsed))"
keys x
wait_row 6 "Select number:"
keys 1
wait_row 8 "Your choise? ->"
keys 1
wait_row 10 "Reading... OK!" 120
keys x
wait_row 6 "Select number:"
keys Escape
wait_text "guest: again or off?"
echo "ok: EEPROM read back ($(elapsed))"

# Run 2: EEPROM+ROM.
keys -l again
keys Enter
wait_row 6 "Select number:"
keys 1
wait_row 8 "Your choise? ->"
keys 2
wait_row 10 "Reading... OK!" 900
echo "ok: EEPROM+ROM read ($(elapsed))"
keys x
wait_row 6 "Select number:"
keys Escape
wait_text "guest: again or off?"

# Run 3: a target that has gone silent; ESC ends the wait.
kill -USR1 "$tpid"
keys -l again
keys Enter
wait_row 6 "Select number:"
keys 1
wait_row 8 "Your choise? ->"
keys 1
wait_row 10 "Reading..."
sleep 1
[ "$(screen | sed -n 10p | sed 's/ *$//')" = "Reading..." ] || fail "the read did not wait for the silent target"
keys Escape
wait_row 10 "Reading... ERROR!" 30
keys x
wait_row 6 "Select number:"
keys Escape
wait_text "guest: again or off?"
echo "ok: ESC at a silent target ($(elapsed))"
kill -USR1 "$tpid"
keys -l off
keys Enter
for _ in $(seq 300); do [ -e "$dir/qemu.status" ] && break; sleep 0.1; done
[ -e "$dir/qemu.status" ] || fail "the guest did not power off"

kill -TERM "$tpid"
wait "$tpid" || true
tpid=

# The files: each run's image as the guest sent it out, and the target's memory.
perl -e '
  my ($dump, $image, $mem_start, $mem) = @ARGV;
  sub slurp { local $/; open my $f, "<:raw", $_[0] or die "$_[0]: $!"; <$f> }
  my $d = slurp($dump); my $img = slurp($image); my $m0 = slurp($mem_start); my $m = slurp($mem);
  my @files;
  while ($d =~ /\@\@FILE (\d+) (-?\d+)\r?\n/g) {
    my ($run, $size) = ($1, $2);
    push @files, substr($d, pos($d), $size);
    pos($d) += $size;
  }
  die "expected 3 files from the guest, got " . scalar(@files) . "\n" unless @files == 3;
  my $eeprom = substr($m, 0x1E00, 512);
  die "the target EEPROM does not hold the image written\n" unless $eeprom eq $img;
  die "the target memory outside the EEPROM changed\n"
    unless substr($m, 0, 0x1E00) eq substr($m0, 0, 0x1E00) && substr($m, 0x2000) eq substr($m0, 0x2000);
  die "run 1: the EEPROM read does not give back the image\n" unless $files[0] eq $img;
  die "run 2: the EEPROM+ROM read is not the target memory from 0x1E00\n" unless $files[1] eq substr($m, 0x1E00);
  die "run 3: the failed read changed the image\n" unless $files[2] eq $files[1];
  print "ok: files: EEPROM write in the target, EEPROM read, EEPROM+ROM read (57,856 bytes), image kept on ESC\n";
' "$dir/dump.bin" "$dir/image.bin" "$dir/mem-start.bin" "$dir/mem.bin" || fail "the files do not match"
echo "vm_test: all passed in $(elapsed)"
