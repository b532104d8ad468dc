#!/usr/bin/env bash
# tms370.exe under Wine in tmux, its COM1 mapped (through Wine's registry) to tms370-target's
# pseudo-terminal: an EEPROM read, an EEPROM write verified in the target's memory, ESC at the end.
# Usage: wine_e2e.sh TMS370_EXE TMS370_TARGET
set -euo pipefail
command -v wine > /dev/null || { echo "wine_e2e: skipped: no wine (Debian: wine wine64)"; exit 77; }
[ -f "$1" ] || { echo "wine_e2e: skipped: no $1 (win_build makes it)"; exit 77; }
exe=$(realpath "$1")
target=$(realpath "$2")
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

fail() {
  echo "wine_e2e: $*" >&2
  tmux -S "$sock" capture-pane -p 2>/dev/null | sed 's/^/  | /' >&2 || true
  exit 1
}
# wait_row ROW TEXT [SECONDS]
wait_row() {
  local n=$(( ${3:-30} * 10 ))
  for _ in $(seq "$n"); do
    [ "$(tmux -S "$sock" capture-pane -p | sed -n "$1p" | sed 's/ *$//')" = "$2" ] && return 0
    sleep 0.1
  done
  fail "row $1 never showed \"$2\""
}

# wait_text TEXT [SECONDS]: TEXT on some row; wait_gone TEXT: on none.
wait_text() {
  local n=$(( ${2:-30} * 10 ))
  for _ in $(seq "$n"); do
    tmux -S "$sock" capture-pane -p | grep -qF "$1" && return 0
    sleep 0.1
  done
  fail "\"$1\" never showed"
}
wait_gone() {
  for _ in $(seq 300); do
    tmux -S "$sock" capture-pane -p | grep -qF "$1" || return 0
    sleep 0.1
  done
  fail "\"$1\" stayed"
}

# start_target [OPTION]...: a new tms370-target on $dir/line (the last one stopped first).
start_target() {
  if [ -n "${tpid:-}" ]; then
    kill -TERM "$tpid" 2> /dev/null || true
    wait "$tpid" 2> /dev/null || true
  fi
  rm -f "$dir/line"
  "$target" --link "$dir/line" "$@" > "$dir/target.out" 2>&1 &
  tpid=$!
  for _ in $(seq 50); do [ -e "$dir/line" ] && break; sleep 0.1; done
  [ -e "$dir/line" ] || fail "tms370-target did not start: $(cat "$dir/target.out")"
}

start_target --memory "$dir/mem.bin"
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$dir/line" /f > /dev/null
wineserver -w

# The COM port's waits, through the waiter, on the paced line (the unit test skips without it).
tests="$(dirname "$exe")/tests/tms370_unit_tests.exe"
if [ -f "$tests" ]; then
  kill "$tpid"; wait "$tpid" 2>/dev/null || true
  "$target" --link "$dir/line" --pace > "$dir/target.out" 2>&1 &
  tpid=$!
  for _ in $(seq 50); do [ -e "$dir/line" ] && break; sleep 0.1; done
  TMS370_TEST_COM=COM1 timeout 120 wine "$tests" --gtest_filter='com_port_waits.*' > "$dir/waits.out" 2>&1 ||
    fail "the COM port's waits: $(cat "$dir/waits.out")"
  grep -q '\[  PASSED  \] 3 tests' "$dir/waits.out" || fail "the COM port's waits did not run: $(cat "$dir/waits.out")"
  echo "ok: a wait for an answer sleeps on the byte (or, with no keys to watch, is the read of the port), on no time-out under a timer tick; nothing from before is an answer"
  kill "$tpid"; wait "$tpid" 2>/dev/null || true
  "$target" --link "$dir/line" --memory "$dir/mem.bin" > "$dir/target.out" 2>&1 &
  tpid=$!
  for _ in $(seq 50); do [ -e "$dir/line" ] && break; sleep 0.1; done
fi

# TMS370_LINE unset: COM1.
TERM=xterm tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" \
  "env -u TMS370_LINE WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all wine '$exe'; echo \$? > status; sleep 60"
wait_row 6 "Select number:" 180
tmux -S "$sock" send-keys 1
wait_row 8 "Your choise? ->"
tmux -S "$sock" send-keys 1
wait_row 10 "Reading... OK!"
[ "$(head -c 17 "$dir/tms370.bin")" = "TMS370 SIM EEPROM" ] || fail "the image does not hold the target's EEPROM"
[ "$(stat -c %s "$dir/tms370.bin")" = 512 ] || fail "the image is not 512 bytes"
echo "ok: EEPROM read"

perl -e 'print map { chr($_ % 256) } 0..511' > "$dir/tms370.bin"
tmux -S "$sock" send-keys x
wait_row 6 "Select number:"
tmux -S "$sock" send-keys 2
wait_row 2 "Writing... OK!"
tmux -S "$sock" send-keys x
wait_row 6 "Select number:"
# One ESC, as a person presses it: Wine's console makes a lone ESC byte a key with no character,
# which the program takes as ESC.
tmux -S "$sock" send-keys Escape
for _ in $(seq 100); do [ -s "$dir/status" ] && break; sleep 0.1; done
[ "$(cat "$dir/status" 2>/dev/null)" = 0 ] || fail "tms370.exe did not end with status 0"
kill -TERM "$tpid"
wait "$tpid" || true
tpid=
cmp <(tail -c +7681 "$dir/mem.bin" | head -c 512) "$dir/tms370.bin" || fail "the target's EEPROM does not hold the image"
echo "ok: EEPROM write verified in the target's memory"

# Ctrl-C as on POSIX: in the menu it is a key (the menu is drawn again); during a read it ends
# the program through every undo step (the trace's last line, the port's settings as found),
# with STATUS_CONTROL_C_EXIT, which Wine reports as 58. An editor that cannot start is said.
"$target" --link "$dir/line" --memory "$dir/mem.bin" --pace > "$dir/target.out" 2>&1 &
tpid=$!
for _ in $(seq 50); do [ -e "$dir/line" ] && break; sleep 0.1; done
# The speed: what a DCB carries of a pty's settings (Wine keeps no echo or line-editing flags).
stty -F "$dir/line" 19200
before=$(stty -F "$dir/line" speed)
rm -f "$dir/status"
# A server of its own: the first one may still be going away on its socket.
tmux -S "$sock" kill-server 2>/dev/null || true
sock=$dir/tmux2.sock
TERM=xterm tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" \
  "TMS370_LINE=COM1 TMS370_TRACE=c.log WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all wine '$exe'; echo \$? > status; sleep 60"
wait_row 6 "Select number:" 180
tmux -S "$sock" send-keys C-c
sleep 1
[ ! -e "$dir/status" ] || fail "Ctrl-C in the menu ended tms370.exe: $(cat "$dir/status")"
wait_row 6 "Select number:"
tmux -S "$sock" send-keys 3
wait_text "Press any key to return main menu"
sleep 0.5
tmux -S "$sock" capture-pane -p | grep -qF "Press any key to return main menu" || fail "the editor's failure was not kept"
tmux -S "$sock" send-keys x
wait_gone "Press any key to return main menu"
wait_row 6 "Select number:"
echo "ok: Ctrl-C in the menu is a key; an editor that cannot start is said until a key"
# The editor as the zip's README.TXT makes it: a hiew.exe.cmd in the current folder, which cmd
# finds for hiew.exe; the menu comes back when it ends.
printf '%s\r\n' '@echo %* > editor.txt' > "$dir/hiew.exe.cmd"
tmux -S "$sock" send-keys 3
for _ in $(seq 150); do [ -s "$dir/editor.txt" ] && break; sleep 0.1; done
[ "$(tr -d '\r ' < "$dir/editor.txt" 2> /dev/null)" = tms370.bin ] || fail "hiew.exe.cmd was not run for hiew.exe: $(cat -v "$dir/editor.txt" 2> /dev/null)"
wait_row 6 "Select number:"
rm -f "$dir/hiew.exe.cmd"
echo "ok: a hiew.exe.cmd is the editor"
tmux -S "$sock" send-keys 1
wait_row 8 "Your choise? ->"
tmux -S "$sock" send-keys 1
wait_row 10 "Reading..."
sleep 1
tmux -S "$sock" send-keys C-c
for _ in $(seq 100); do [ -s "$dir/status" ] && break; sleep 0.1; done
[ "$(cat "$dir/status" 2>/dev/null)" = 58 ] || fail "Ctrl-C during a read: status $(cat "$dir/status" 2>/dev/null), not 58"
tail -1 "$dir/c.log" | grep -q 'ended by SIGINT' || fail "the trace's last line: $(tail -1 "$dir/c.log")"
[ "$(stty -F "$dir/line" speed)" = "$before" ] || fail "the port's settings were not put back: $(stty -F "$dir/line" speed)"
kill -TERM "$tpid"
wait "$tpid" || true
tpid=
echo "ok: Ctrl-C during a read ends tms370.exe with STATUS_CONTROL_C_EXIT, the trace whole, the port as found"

# ESC at a person's pace, each key its own event: one ESC gives up a wait on a silent board, a
# key returns, one ESC ends the menu.
start_target --silent-from 1E00
rm -f "$dir/status"
tmux -S "$sock" kill-server 2>/dev/null || true
sock=$dir/tmux3.sock
TERM=xterm tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" \
  "TMS370_LINE=COM1 WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all wine '$exe'; echo \$? > status; sleep 60"
wait_row 6 "Select number:" 180
tmux -S "$sock" send-keys 1
sleep 0.3
wait_row 8 "Your choise? ->"
tmux -S "$sock" send-keys 1
wait_row 10 "Reading..."
sleep 0.5
tmux -S "$sock" send-keys Escape
wait_row 10 "Reading... ERROR!" 5
sleep 0.3
tmux -S "$sock" send-keys x
wait_row 6 "Select number:"
sleep 0.3
tmux -S "$sock" send-keys Escape
for _ in $(seq 50); do [ -s "$dir/status" ] && break; sleep 0.1; done
[ "$(cat "$dir/status" 2>/dev/null)" = 0 ] || fail "one ESC did not end the menu: status $(cat "$dir/status" 2>/dev/null)"
kill -TERM "$tpid"
wait "$tpid" || true
tpid=
echo "ok: one ESC at a person's pace gives up a wait and ends the menu"

# tms370-cli.exe beside it: an EEPROM read on the same COM1, against a new target.
cli="$(dirname "$exe")/tms370-cli.exe"
if [ -f "$cli" ]; then
  "$target" --link "$dir/line" --memory "$dir/mem.bin" > "$dir/target.out" 2>&1 &
  tpid=$!
  for _ in $(seq 50); do [ -e "$dir/line" ] && break; sleep 0.1; done
  # Some seconds under Wine; a wait that slept out the time limit on every byte would take 34
  # minutes.
  (cd "$dir" && timeout 30 wine "$cli" --line COM1 read eeprom cli.bin) > "$dir/cli.out" 2>&1 ||
    fail "tms370-cli.exe read failed or took over 30 s: $(cat "$dir/cli.out")"
  cmp <(tail -c +7681 "$dir/mem.bin" | head -c 512) "$dir/cli.bin" || fail "tms370-cli.exe read something else than the EEPROM"
  grep -q "read 512 bytes 0x1E00-0x1FFF" "$dir/cli.out" || fail "tms370-cli.exe gave no summary: $(cat "$dir/cli.out")"
  echo "ok: tms370-cli.exe read the EEPROM"
  # Its trace, as on POSIX: every byte both ways, the run's end last.
  (cd "$dir" && timeout 120 wine "$cli" --quiet --line COM1 --trace t.log read eeprom traced.bin) > "$dir/cli.out" 2>&1 ||
    fail "tms370-cli.exe read with a trace failed: $(cat "$dir/cli.out")"
  [ "$(grep -c ' > ' "$dir/t.log")" = 2048 ] || fail "the trace does not hold the 2048 bytes sent: $(grep -c ' > ' "$dir/t.log")"
  [ "$(grep -c ' < ' "$dir/t.log")" = 2048 ] || fail "the trace does not hold the 2048 bytes received"
  tail -1 "$dir/t.log" | grep -q 'ended: done' || fail "the trace does not end with the run's end: $(tail -1 "$dir/t.log")"
  echo "ok: tms370-cli.exe traced every byte"
  # The time limit against a target that has gone silent (SIGUSR1): ended when it is due, as the
  # trace shows it from the byte that got no answer, and said.
  kill -USR1 "$tpid"
  for limit in 200 500; do
    rm -f "$dir/tl.log"
    (cd "$dir" && timeout 120 wine "$cli" --quiet --line COM1 --timeout $limit --trace tl.log read eeprom tl.bin) \
      > "$dir/cli.out" 2>&1 && fail "tms370-cli.exe --timeout $limit succeeded against a silent target"
    grep -q "COM1: 0x1E00: no answer within $limit ms" "$dir/cli.out" || fail "--timeout $limit: $(cat "$dir/cli.out")"
    waited=$(awk '/ > / && !sent { sent = $1 } /^# .* no answer within/ { print int(($2 - sent) * 1000) }' "$dir/tl.log")
    [ -n "$waited" ] && [ "$waited" -ge "$limit" ] && [ "$waited" -lt $((limit + 150)) ] ||
      fail "--timeout $limit ended after ${waited:-?} ms: $(tail -3 "$dir/tl.log")"
  done
  kill -USR1 "$tpid"
  echo "ok: tms370-cli.exe's time limit ends when it is due"
  # Ctrl-C during a transfer, a key in the console and SIGINT from outside (which Wine makes the
  # same control event): never a success, the frame it cut said as on POSIX, and STATUS_CONTROL_C_EXIT
  # (which Wine reports as 58) by the program's own exit, not Wine's default handling (which ends
  # with 0).
  start_target --memory "$dir/mem.bin" --pace --log "$dir/wire.log"
  for way in key signal; do
    rm -f "$dir/status" "$dir/cli.err"
    kill -USR2 "$tpid"  # the loader back at a frame's start, as a board's reset puts it
    : > "$dir/wire.log"
    tmux -S "$sock" kill-server 2>/dev/null || true
    sock=$dir/tmux-$way.sock
    TERM=xterm tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" \
      "WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all wine '$cli' --line COM1 read all all.bin 2> cli.err; echo \$? > status; sleep 60"
    # Under way: some frames on the wire.
    for _ in $(seq 600); do [ "$(stat -c %s "$dir/wire.log")" -gt 400 ] && break; sleep 0.1; done
    [ "$(stat -c %s "$dir/wire.log")" -gt 400 ] || fail "tms370-cli.exe's read ($way) never began: $(cat "$dir/cli.err" 2> /dev/null)"
    if [ "$way" = key ]; then
      tmux -S "$sock" send-keys C-c
    else
      pid=$(pgrep -f 'tms370-cli.exe --line COM1 read all' | head -1 || true)
      [ -n "$pid" ] || fail "no tms370-cli.exe process to signal"
      kill -INT "$pid"
    fi
    for _ in $(seq 100); do [ -s "$dir/status" ] && break; sleep 0.1; done
    [ "$(cat "$dir/status" 2>/dev/null)" = 58 ] || fail "Ctrl-C ($way) during tms370-cli.exe's read: status $(cat "$dir/status" 2>/dev/null), not 58: $(cat "$dir/cli.err")"
    grep -q 'tms370-cli: interrupted at 0x[0-9A-F]\{4\} [1-4]/4' "$dir/cli.err" || fail "Ctrl-C ($way) said nothing of the frame it cut: $(cat -v "$dir/cli.err")"
    [ ! -e "$dir/all.bin" ] || fail "Ctrl-C ($way) left all.bin"
  done
  echo "ok: Ctrl-C, from the console and from outside, ends tms370-cli.exe with STATUS_CONTROL_C_EXIT and says where"
  # The COM ports from the registry's SERIALCOMM list; Wine keeps no friendly names.
  (cd "$dir" && timeout 60 wine "$cli" lines) > "$dir/lines.out" 2>&1 || fail "tms370-cli.exe lines failed: $(cat "$dir/lines.out")"
  grep -q '^COM1 ' "$dir/lines.out" || fail "tms370-cli.exe lines does not list COM1: $(cat "$dir/lines.out")"
  echo "ok: tms370-cli.exe lines lists COM1"
fi
