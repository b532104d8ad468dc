#!/usr/bin/env bash
# tms370-target --replay: a session from the field run again byte for byte. A failed read, a
# silent board, a write held against a read's trace, the menu's cancelled read in tmux, and a
# malformed trace. Usage: replay_e2e.sh TMS370_CLI TMS370_TARGET TMS370
set -euo pipefail
cli=$(realpath "$1")
target=$(realpath "$2")
tms370=$(realpath "$3")
dir=$(mktemp -d)
sock=$dir/tmux.sock
pids=()
cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"
export XDG_STATE_HOME="$dir/state"  # backups of writes stay in the test's folder
fail() {
  echo "replay_e2e: $*" >&2
  exit 1
}
# serve NAME ARGS...: a target on the link NAME, its standard error in NAME.err; its pid in $tpid.
serve() {
  local name=$1
  shift
  "$target" --link "$name" "$@" > /dev/null 2> "$name.err" &
  tpid=$!
  pids+=("$tpid")
  for _ in $(seq 50); do [ -e "$name" ] && break; sleep 0.1; done
  [ -e "$name" ] || fail "tms370-target $* did not start: $(cat "$name.err")"
}
# stop PID: SIGTERM, and its status in $stopped.
stop() {
  kill -TERM "$1"
  set +e
  wait "$1"
  stopped=$?
  set -e
}
bytes() { grep -E '^ +[0-9.]+ [<>] ' "$1" | awk '{print $2, $3}'; }

# 1. A read that failed on a bad echo: the same message and status, the same bytes both ways.
serve board --bad-echo 1E05:2
set +e
"$cli" -q --line board --trace field.log read eeprom a.bin 2> field.out
field=$?
set -e
stop "$tpid"
[ "$field" = 1 ] || fail "the field's read did not fail: $field"
serve replay --replay field.log
set +e
"$cli" -q --line replay --trace again.log read eeprom b.bin 2> again.out
again=$?
set -e
stop "$tpid"
[ "$again" = "$field" ] || fail "status $again where the field had $field"
# The same words but for the line each names.
sed 's|^tms370-cli: board: |tms370-cli: LINE: |' field.out > field.said
sed 's|^tms370-cli: replay: |tms370-cli: LINE: |' again.out > again.said
grep -q '^tms370-cli: LINE: 0x1E05: ' field.said || fail "the field's message names no line: $(cat field.out)"
cmp -s field.said again.said || fail "the message differs: $(cat again.out) / $(cat field.out)"
diff <(bytes field.log) <(bytes again.log) > /dev/null || fail "the bytes differ from the field's"
[ "$stopped" = 0 ] || fail "the replay ended with $stopped, the host sent every byte: $(cat replay.err)"
echo "ok: a bad echo replayed: $(head -1 again.out)"

# 2. A board that fell silent, with --timeout 300: the same "no answer" at the same address.
serve silent --silent-from 1E10
set +e
"$cli" -q --timeout 300 --line silent --trace silent.log read eeprom c.bin 2> silent.out
set -e
stop "$tpid"
grep -q '0x1E10: no answer within 300 ms' silent.out || fail "the field's read did not go silent: $(cat silent.out)"
serve replay2 --replay silent.log
set +e
"$cli" -q --timeout 300 --line replay2 read eeprom d.bin 2> silent2.out
set -e
stop "$tpid"
cmp -s <(sed 's|^tms370-cli: silent: ||' silent.out) <(sed 's|^tms370-cli: replay2: ||' silent2.out) ||
  fail "the silent board replayed differs: $(cat silent2.out)"
echo "ok: a silent board replayed: $(head -1 silent2.out)"

# 3. A write of 512 bytes of 0xFF held against a read's trace: the first differing byte named,
#    the status 1.
serve board3
"$cli" -q --line board3 --trace read.log read eeprom e.bin
stop "$tpid"
head -c 512 /dev/zero | tr '\0' '\377' > ff.bin
serve replay3 --replay read.log
set +e
"$cli" -q --timeout 300 --line replay3 --no-backup write ff.bin 2> /dev/null
set -e
sleep 0.2
stop "$tpid"
grep -q 'tms370-target: the host sent 0xF0 where the trace has 0x0F, at 0x1E00 4/4 (byte 4 of the trace)' replay3.err ||
  fail "the replay did not name the first differing byte: $(cat replay3.err)"
[ "$(grep -c 'the host sent' replay3.err)" = 1 ] || fail "said more than once: $(cat replay3.err)"
[ "$stopped" = 1 ] || fail "the replay ended with $stopped after the host departed"
echo "ok: a write against a read's trace: $(cat replay3.err)"

# 4. The menu's trace of a cancelled read, replayed against tms370 in tmux: the same screen.
# screen_after_cancel LINE TRACE: the screen once ESC has ended the read.
screen_after_cancel() {
  rm -f status
  TERM=xterm tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" \
    "TMS370_LINE=$1 TMS370_TRACE=$2 '$tms370'; echo \$? > status; sleep 60"
  wait_row 6 "Select number:"
  tmux -S "$sock" send-keys 1
  wait_row 8 "Your choise? ->"
  tmux -S "$sock" send-keys 1
  wait_row 10 "Reading..."
  # The board is silent from 0x1E03 on: by now the wait for that answer stands, and one ESC
  # ends it (a second, for an ESC that lands in a send, would be taken at the closing prompt).
  sleep 0.5
  tmux -S "$sock" send-keys Escape
  wait_row 10 "Reading... ERROR!"
  tmux -S "$sock" capture-pane -p > "$3"
  tmux -S "$sock" send-keys x
  wait_row 6 "Select number:"
  tmux -S "$sock" send-keys Escape
  for _ in $(seq 50); do [ -s status ] && break; sleep 0.1; done
  tmux -S "$sock" kill-server
}
wait_row() {
  for _ in $(seq 100); do
    [ "$(tmux -S "$sock" capture-pane -p | sed -n "$1p" | sed 's/ *$//')" = "$2" ] && return 0
    sleep 0.1
  done
  fail "row $1 never showed \"$2\": $(tmux -S "$sock" capture-pane -p)"
}
serve menu --silent-from 1E03
screen_after_cancel "$dir/menu" menu.log menu.screen
stop "$tpid"
grep -q 'ended: ESC' menu.log || fail "the menu's trace does not end with ESC"
serve replay4 --replay menu.log
screen_after_cancel "$dir/replay4" /dev/null replay4.screen
stop "$tpid"
cmp -s menu.screen replay4.screen || fail "the replayed screen differs: $(diff menu.screen replay4.screen)"
echo "ok: the menu's cancelled read replayed to the same screen"

# 5. A malformed trace is refused with its line number; several runs want --run.
{ head -3 field.log; echo "garbage"; } > bad.log
set +e
"$target" --replay bad.log > /dev/null 2> bad.err
st=$?
set -e
[ "$st" = 1 ] || fail "a malformed trace gave status $st"
grep -q 'bad.log: line 4: not a row of a trace' bad.err || fail "the refusal does not name the line: $(cat bad.err)"
cat field.log read.log > two.log
set +e
"$target" --replay two.log > /dev/null 2> two.err
st=$?
set -e
[ "$st" = 2 ] || fail "two runs without --run gave status $st"
grep -q 'holds 2 runs; pick one with --run N' two.err && grep -q '^  2  ' two.err || fail "the runs are not listed: $(cat two.err)"
# The last run can be picked, and none past it.
serve last --replay two.log --run 2
"$cli" -q --line last read eeprom last.bin || fail "the read against the trace's last run failed: $(cat last.err)"
stop "$tpid"
[ "$stopped" = 0 ] || fail "the last run's replay ended with $stopped: $(cat last.err)"
set +e
"$target" --replay two.log --run 3 > /dev/null 2> three.err
st=$?
set -e
[ "$st" = 1 ] && grep -q 'holds 2 runs, not 3' three.err || fail "--run 3 of two runs: status $st, $(cat three.err)"
echo "ok: a malformed trace refused with its line, two runs listed, the last one picked"
