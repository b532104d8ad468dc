# What the DOS tests share (sourced): an X server of their own, tms370-target on a pseudo-terminal,
# DOSBox with its COM1 wired to it and drive C: a folder of the test's, keys typed through X as a
# person types them, and the screen read back as text from a screenshot by dos_screen.
# The caller sets: name (for messages), work (the DOS build), target, reader.

need_tools() {
  local t
  for t in "dosbox:dosbox" "Xvfb:xvfb" "xdotool:xdotool" "xwd:x11-apps"; do
    command -v "${t%%:*}" > /dev/null || { echo "$name: skipped: no ${t%%:*} (Debian: ${t#*:})"; exit 77; }
  done
  [ -f "$work/tms370.com" ] || { echo "$name: skipped: no $work/tms370.com (dos_build makes it)"; exit 77; }
}

dir=$(mktemp -d)
c=$dir/c  # drive C:
mkdir -p "$c"
cleanup() {
  local p
  for p in "${spid:-}" "${dpid:-}" "${tpid:-}" "${xpid:-}"; do [ -n "$p" ] && kill "$p" 2> /dev/null; done
  wait 2> /dev/null
  rm -rf "$dir"
}
# A time limit's SIGTERM ends the test through its clean-up too, leaving no DOSBox or X behind.
trap cleanup EXIT
trap 'exit 1' TERM INT HUP

fail() {
  echo "$name: $*${phase:+ (in: $phase)}" >&2
  if [ -n "${dpid:-}" ]; then
    kill -0 "$dpid" 2> /dev/null && echo "  DOSBox still runs" >&2 || echo "  DOSBox has ended; status noted: $(cat "$c/STATUS.TXT" 2> /dev/null)" >&2
  fi
  [ -s "$dir/dosbox.out" ] && tail -5 "$dir/dosbox.out" | sed 's/^/  dosbox: /' >&2
  if [ -f "$dir/screen.txt" ]; then
    echo "  the screen last read:" >&2
    sed 's/^/  | /' "$dir/screen.txt" >&2
  fi
  exit 1
}

start_x() {
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3> "$dir/display" > "$dir/xvfb.out" 2>&1 &
  xpid=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
  [ -s "$dir/display" ] || fail "Xvfb did not start: $(cat "$dir/xvfb.out")"
  export DISPLAY=:$(head -1 "$dir/display")
}

# start_target [OPTION]...: tms370-target on $dir/line, its memory in $dir/mem.bin, every byte it
# receives in $dir/log (or in $target_log, where the caller set it).
start_target() {
  stop_target
  local log=${target_log:-$dir/log}
  [ -p "$log" ] || : > "$log"
  "$target" --link "$dir/line" --memory "$dir/mem.bin" --log "$log" "$@" > "$dir/target.out" 2>&1 &
  tpid=$!
  for _ in $(seq 100); do [ -e "$dir/line" ] && break; sleep 0.05; done
  [ -e "$dir/line" ] || fail "tms370-target did not start: $(cat "$dir/target.out")"
}
# stop_target: SIGTERM, and its memory saved.
stop_target() {
  if [ -n "${tpid:-}" ]; then
    kill "$tpid" 2> /dev/null || true
    wait "$tpid" 2> /dev/null || true
    tpid=
  fi
}

# start_dos LINE...: DOSBox runs C:\RUN.BAT, which holds the given lines and then notes the last
# program's status in C:\STATUS.TXT (DOS's IF ERRORLEVEL tests "at least"); DOSBox ends after it,
# or, where $hold is set, after a key (DOS's PAUSE), so that the screen the program left can be read.
# Where $floppy names a floppy image, it is drive A:.
start_dos() {
  rm -f "$c/STATUS.TXT"
  {
    printf '%s\r\n' "$@"
    printf '%s\r\n' "IF ERRORLEVEL 131 GOTO OTHER" "IF ERRORLEVEL 130 GOTO S130" "IF ERRORLEVEL 2 GOTO OTHER" \
      "IF ERRORLEVEL 1 GOTO S1" "ECHO 0>STATUS.TXT" "GOTO END" ":S130" "ECHO 130>STATUS.TXT" "GOTO END" \
      ":S1" "ECHO 1>STATUS.TXT" "GOTO END" ":OTHER" "ECHO other>STATUS.TXT" ":END"
    [ -z "${hold:-}" ] || printf '%s\r\n' "PAUSE"
  } > "$c/RUN.BAT"
  local pts
  pts=$(readlink "$dir/line" 2> /dev/null || true)
  cat > "$dir/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[serial]
serial1=${pts:+directserial realport:${pts#/dev/}}
[autoexec]
${floppy:+imgmount a "$floppy" -t floppy}
mount c "$c"
c:
call run.bat
exit
CONF
  [ -n "$pts" ] || sed -i 's/^serial1=$/serial1=dummy/' "$dir/dosbox.conf"
  # X alone: where SDL cannot reach the display it would draw with aalib into a pipe instead,
  # and no screen could be read.
  # An X server that a loaded machine has not yet made ready, or lost, is started again: DOSBox
  # says so at once ("Can't init SDL").
  local tries
  for tries in 1 2 3; do
    kill -0 "$xpid" 2> /dev/null || start_x
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy dosbox -conf "$dir/dosbox.conf" -noconsole > "$dir/dosbox.out" 2>&1 &
    dpid=$!
    for _ in $(seq 20); do
      kill -0 "$dpid" 2> /dev/null || break
      grep -q "Can't init SDL" "$dir/dosbox.out" 2> /dev/null && break
      sleep 0.05
    done
    grep -q "Can't init SDL" "$dir/dosbox.out" 2> /dev/null || return 0
    wait "$dpid" 2> /dev/null
    echo "$name: DOSBox could not reach the X server (try $tries): $(tr '\n' ' ' < "$dir/xvfb.out")" >&2
    kill "$xpid" 2> /dev/null
    wait "$xpid" 2> /dev/null
    sleep 0.5
    start_x
  done
  fail "DOSBox could not reach the X server"
}
# dos_status: waits for DOSBox to end; the status RUN.BAT noted.
dos_status() {
  for _ in $(seq 300); do kill -0 "$dpid" 2> /dev/null || break; sleep 0.1; done
  kill -0 "$dpid" 2> /dev/null && fail "DOSBox did not end"
  wait "$dpid" 2> /dev/null || true
  dpid=
  tr -d '\r\n ' < "$c/STATUS.TXT" 2> /dev/null || echo none
}

# read_screen: the screen now, into $dir/screen.txt (25 rows, then the cursor's line).
read_screen() {
  xwd -root -silent > "$dir/shot.xwd" 2> /dev/null || fail "no screenshot"
  "$reader" "$dir/glyphs.bin" "$dir/shot.xwd" > "$dir/screen.txt" || fail "the screen could not be read"
}
row() { sed -n "$1p" "$dir/screen.txt"; }
# wait_row ROW TEXT [SECONDS]
wait_row() {
  local n=$(( ${3:-30} * 10 ))
  for _ in $(seq "$n"); do
    read_screen
    [ "$(row "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  # RUN.BAT notes the status once the program has ended: an early end is said as such.
  [ -s "$c/STATUS.TXT" ] && fail "row $1 never showed \"$2\": the program has ended, status $(tr -d '\r\n ' < "$c/STATUS.TXT")"
  fail "row $1 never showed \"$2\""
}
# wait_cursor COL ROW: the cursor, which blinks, seen there.
wait_cursor() {
  for _ in $(seq 40); do
    read_screen
    [ "$(row 26)" = "cursor $1 $2" ] && return 0
    sleep 0.05
  done
  fail "the cursor was never seen at column $1, row $2 (last: $(row 26))"
}
# screen_is ROW_TEXT...: rows 1.. exactly these, the rest blank.
screen_is() {
  local want=$dir/want.txt k=0
  : > "$want"
  for t in "$@"; do printf '%s\n' "$t" >> "$want"; k=$((k + 1)); done
  for _ in $(seq $k 24); do echo >> "$want"; done
  diff <(head -25 "$dir/screen.txt") "$want" > "$dir/diff.txt" || fail "the screen differs: $(cat "$dir/diff.txt")"
}
keys() {
  xdotool mousemove 200 200 2> /dev/null || true
  local k
  for k in "$@"; do
    xdotool key "$k"
    sleep 0.15
  done
}

# learn_glyphs: the reference screen of every code, taught to the reader.
learn_glyphs() {
  cp "$work/dos-tests/glyphs.com" "$c/GLYPHS.COM"
  start_dos "GLYPHS.COM"
  # The reference is up once it is drawn: code 0 blank, 219 (the full block) lit whole, and 254
  # (a small square) in part; before that the window is blank or all lit.
  local g ready=
  for _ in $(seq 100); do
    if xwd -root -silent > "$dir/shot.xwd" 2> /dev/null && "$reader" --learn "$dir/shot.xwd" "$dir/glyphs.bin"; then
      g=$(od -An -v -tx1 "$dir/glyphs.bin" | tr -d ' \n')
      [ "${g:0:32}" = 00000000000000000000000000000000 ] && [ "${g:$((219 * 32)):32}" = ffffffffffffffffffffffffffffffff ] &&
        [ "${g:$((254 * 32)):32}" != 00000000000000000000000000000000 ] &&
        [ "${g:$((254 * 32)):32}" != ffffffffffffffffffffffffffffffff ] && { ready=1; break; }
    fi
    sleep 0.1
  done
  [ -n "$ready" ] || fail "the reference screen of the glyphs never showed"
  keys space
  [ "$(dos_status)" = 0 ] || fail "the glyph screen did not end"
  rm -f "$c/GLYPHS.COM"
}

# slice FILE FIRST LAST: bytes FIRST..LAST (decimal offsets) of FILE, on standard output.
slice() { tail -c +$(($2 + 1)) "$1" | head -c $(($3 - $2 + 1)); }
