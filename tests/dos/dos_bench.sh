#!/usr/bin/env bash
# The DOS build's figures: tms370.com's size, and an EEPROM read's time in DOSBox against a paced
# tms370-target beside the tests' bare polling loop (bare_loop.com: each frame sent and LSR
# polled, nothing else) in the same DOSBox on the same target, timed on the wire: from the first
# byte the target takes to the 2048th, stamped as they arrive through a FIFO. Prints figures and
# asserts nothing. Usage: dos_bench.sh DOS_BUILD_DIR TMS370_TARGET DOS_SCREEN [PAIRS]
set -uo pipefail
name=dos_bench
work=$(realpath -m "$1")
target=$(realpath "$2")
reader=$(realpath "$3")
pairs=${4:-7}
here=$(dirname "$(realpath "$0")")
. "$here/dos_lib.sh"
need_tools

# start_stamper: the seconds from the first byte to the 2048th on $dir/wire, noted in $dir/stamp;
# the stamper holds the FIFO open at both ends, so that the target always finds its reader.
start_stamper() {
  rm -f "$dir/wire" "$dir/stamp"
  mkfifo "$dir/wire"
  perl -MTime::HiRes=time -e '
    open(my $w, "+<", $ARGV[0]) or die "$ARGV[0]: $!\n";
    open(my $r, ">", "$ARGV[1].ready") or die; close $r;
    my ($n, $first) = (0, 0);
    while ($n < 2048 && sysread($w, my $b, 4096)) {
      $first = time if $n == 0;
      $n += length $b;
    }
    open(my $o, ">", $ARGV[1]) or die; printf $o "%.4f\n", time - $first; close $o;' "$dir/wire" "$dir/stamp" &
  spid=$!
  for _ in $(seq 100); do [ -e "$dir/stamp.ready" ] && break; sleep 0.05; done
  rm -f "$dir/stamp.ready"
}
# wire_time: sets $t to the stamper's figure, once it has seen the 2048th byte.
wire_time() {
  wait "$spid"
  t=$(cat "$dir/stamp" 2> /dev/null) || fail "the wire saw fewer than 2048 bytes"
}

run_bare() {
  start_stamper
  start_target --pace
  start_dos "BARE.COM"
  wire_time
  [ "$(dos_status)" = 0 ] || fail "the bare loop did not end"
}
run_tms370() {
  start_stamper
  start_target --pace
  start_dos "TMS370.COM"
  wait_row 6 "Select number:"
  keys 1 1
  wire_time
  wait_row 10 "Reading... OK!"
  keys space Escape
  [ "$(dos_status)" = 0 ] || fail "tms370 did not end with status 0"
}

target_log=$dir/wire
start_x
learn_glyphs
cp "$work/tms370.com" "$c/TMS370.COM"
cp "$work/dos-tests/bare_loop.com" "$c/BARE.COM"
echo "$name: tms370.com is $(stat -c %s "$work/tms370.com") bytes; the bare loop $(stat -c %s "$work/dos-tests/bare_loop.com")"
ratios=()
for k in $(seq "$pairs"); do
  run_bare
  b=$t
  run_tms370
  m=$t
  r=$(perl -e 'printf "%.3f", $ARGV[0] / $ARGV[1]' "$m" "$b")
  ratios+=("$r")
  echo "$name: pair $k: tms370 $m s, bare loop $b s, ratio $r"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | perl -e '@a = <STDIN>; chomp @a; print $a[$#a / 2]')
echo "$name: EEPROM read on the wire, tms370 against the bare loop in DOSBox, $pairs pairs: ${ratios[*]}; median $median"
