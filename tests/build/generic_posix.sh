#!/usr/bin/env bash
# The build for a POSIX system other than Linux, tried on this one: configured with the plain
# POSIX stand-ins in place of the Linux files, it builds, compiles none of the Linux files, its
# tms370-cli reads the EEPROM from its own tms370-target, and the read's trace waits for a reader
# that is slow.
# Usage: generic_posix.sh SOURCE_DIR
set -euo pipefail
src=$(realpath "$1")
dir=$(mktemp -d)
trap 'kill "${tpid:-}" 2>/dev/null || true; rm -rf "$dir"' EXIT
cmake -S "$src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DTMS370_GENERIC_POSIX=ON -DTMS370_TESTS=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; exit 1; }
cmake --build "$dir/build" -j"$(nproc)" --target tms370 tms370-cli tms370-target > "$dir/build.log" 2>&1 ||
  { tail -40 "$dir/build.log" >&2; echo "generic_posix: the build failed" >&2; exit 1; }
commands="$dir/build/compile_commands.json"
for f in os_waits_posix.cpp serial_posix.cpp rx_trigger_none.cpp direct_none.cpp kernel_console_none.cpp trace_wait_posix.cpp; do
  grep -q "src/[a-z_]*/$f" "$commands" || { echo "generic_posix: $f is not built" >&2; exit 1; }
done
if grep -E -o 'src/[a-z_]+/[a-z0-9_]*(_linux|_x86)\.cpp' "$commands" | sort -u | grep .; then
  echo "generic_posix: Linux files are built" >&2
  exit 1
fi
# It runs: a read from its own simulated target equals that target's memory.
head -c 65536 /dev/urandom > "$dir/mem.bin"
"$dir/build/tms370-target" --link "$dir/line" --memory "$dir/mem.bin" > /dev/null &
tpid=$!
for _ in $(seq 100); do [ -e "$dir/line" ] && break; sleep 0.05; done
"$dir/build/tms370-cli" --quiet --line "$dir/line" read eeprom "$dir/eeprom.bin"
cmp <(tail -c +7681 "$dir/mem.bin" | head -c 512) "$dir/eeprom.bin" ||
  { echo "generic_posix: the read differs from the target's memory" >&2; exit 1; }
# The trace's wait for a slow reader (pselect here): a FIFO whose reader holds off for a second
# while a trace larger than the pipe's buffer is written; it must arrive whole.
# The shell holds the FIFO open at both ends (3) until the cli has ended, so that the cli finds a
# reader whether or not the slow one has opened yet, and the slow one sees the end only after it.
mkfifo "$dir/trace.fifo"
exec 3<> "$dir/trace.fifo"
{ sleep 1; cat; } 3>&- < "$dir/trace.fifo" > "$dir/trace.txt" &
rpid=$!
TIMEFORMAT='%U %S'
cpu=$( { time "$dir/build/tms370-cli" --quiet --line "$dir/line" --trace "$dir/trace.fifo" read eeprom "$dir/eeprom2.bin" 3>&-; } 2>&1 )
exec 3>&-
wait "$rpid"
# A wait that did not sleep would spin through the reader's second.
perl -e 'exit($ARGV[0] + $ARGV[1] < 0.5 ? 0 : 1)' $cpu ||
  { echo "generic_posix: the trace's wait for its reader took $cpu s of CPU (user, system): it did not sleep" >&2; exit 1; }
sent=$(grep -c ' > ' "$dir/trace.txt" || true)
[ "$sent" = 2048 ] && tail -1 "$dir/trace.txt" | grep -q 'ended: done$' ||
  { echo "generic_posix: the trace through a slow FIFO is not whole ($sent bytes sent in it)" >&2; tail -3 "$dir/trace.txt" >&2; exit 1; }
echo "generic_posix: built with the POSIX stand-ins, no Linux file among them, an EEPROM read works, and its trace waits for a slow reader"
