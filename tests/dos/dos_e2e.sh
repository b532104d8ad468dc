#!/usr/bin/env bash
# tms370.com in DOSBox under Xvfb, its COM1 wired to tms370-target's pseudo-terminal: the keys
# typed through X, the screens read back exactly (rows and cursor) from screenshots, the wire
# checked in the target's log and tms370.bin on the mounted drive C:. The menu and its other keys,
# an EEPROM read, an EEPROM+ROM read, the write pass and the images it takes, ESC and the failures
# of each pass at each position of a frame, a stale byte, the editor (there and slow, missing, a
# batch file, no interpreter), Ctrl-C and Ctrl-Break during a wait and the screen they leave, the
# temporary file beside the user's files, TMS370_LINE, a missing image and one that cannot be
# written.
# Usage: dos_e2e.sh DOS_BUILD_DIR TMS370_TARGET DOS_SCREEN
set -uo pipefail
name=dos_e2e
work=$(realpath -m "$1")
target=$(realpath "$2")
reader=$(realpath "$3")
here=$(dirname "$(realpath "$0")")
. "$here/dos_lib.sh"
need_tools

main_menu=("" "1 - Read MCU (EEPROM or EEPROM+ROM) to file tms370.bin" "2 - Write MCU (EEPROM) from file tms370.bin"
  "3 - Edit file tms370.bin" "ESC - EXIT" "Select number:")
read_menu=("" "Read what?" "1 - EEPROM only" "2 - EEPROM+ROM" "" "ESC - Return main menu" "" "Your choise? ->")
prompt="Press any key to return main menu"

start_x
learn_glyphs
# A memory of the tests' own: a cell's value from its address, so that a shifted byte shows.
perl -e 'print join "", map { chr(($_ * 7 + ($_ >> 8) * 13) & 0xFF) } 0 .. 65535' > "$dir/mem.bin"
cp "$work/tms370.com" "$c/TMS370.COM"
# The editor as a user makes it: a .COM copied as HIEW.EXE.
cp "$work/dos-tests/hiew.com" "$c/HIEW.EXE"

# --- The menu, an EEPROM read, the write pass, the editor, ESC: one run, a paced target.
phase="The menu, an EEPROM read, the write pass, the editor, ESC"
start_target --pace
start_dos "TMS370.COM"
wait_row 6 "Select number:"
wait_cursor 15 6
screen_is "${main_menu[@]}"
keys 1
wait_row 8 "Your choise? ->"
wait_cursor 16 8
screen_is "${read_menu[@]}"
keys 1
wait_row 10 "Reading... OK!" 60
wait_cursor 1 12
screen_is "${read_menu[@]}" "" "Reading... OK!" "$prompt"
cmp -s "$c/TMS370.BIN" <(slice "$dir/mem.bin" $((0x1E00)) $((0x1FFF))) || fail "the EEPROM read differs from the target's memory"
[ "$(stat -c %s "$dir/log")" = 2048 ] || fail "the read sent $(stat -c %s "$dir/log") bytes, not 2048"
want_frames=$(perl -e 'for my $a (0x1E00 .. 0x1FFF) { printf "%02x%02xff0f", $a >> 8, $a & 0xFF }')
[ "$(od -An -v -tx1 "$dir/log" | tr -d ' \n')" = "$want_frames" ] || fail "the read's frames are not the EEPROM's, in order"
keys space
wait_row 6 "Select number:"
screen_is "${main_menu[@]}"
# The write pass, from an image the host put on drive C:.
perl -e 'print join "", map { chr((255 - $_ * 3) & 0xFF) } 0 .. 511' > "$c/TMS370.BIN"
: > "$dir/log"
keys 2
wait_row 2 "Writing... OK!" 60
wait_cursor 1 4
screen_is "" "Writing... OK!" "$prompt"
want_frames=$(perl -e 'for my $k (0 .. 511) { my $a = 0x1E00 + $k; printf "%02x%02x%02xf0", $a >> 8, $a & 0xFF, (255 - $k * 3) & 0xFF }')
[ "$(od -An -v -tx1 "$dir/log" | tr -d ' \n')" = "$want_frames" ] || fail "the write's frames are not the image's, in order"
keys Escape  # any key returns, ESC too
wait_row 6 "Select number:"
# The editor: HIEW.EXE on drive C: is run with tms370.bin, and the menu is drawn again only once
# it has ended (it takes a second).
keys 3
wait_row 7 "hiew stand-in ran"
[ "$(head -1 "$c/HIEW.LOG" | tr -d '\r')" = " tms370.bin" ] || fail "the editor was not run with tms370.bin: $(cat -v "$c/HIEW.LOG" 2> /dev/null)"
wait_row 7 ""
[ "$(tr -d '\r' < "$c/HIEW.LOG" | tail -1)" = ended ] || fail "the menu came back before the editor ended"
screen_is "${main_menu[@]}"
keys Escape
st=$(dos_status)
[ "$st" = 0 ] || fail "ESC in the main menu ended with status $st, not 0"
stop_target
cmp -s <(slice "$dir/mem.bin" $((0x1E00)) $((0x1FFF))) "$c/TMS370.BIN" || fail "the target's EEPROM is not the image after the write"

# --- EEPROM+ROM, from a target that answers at once: the whole memory from 0x1E00.
phase="EEPROM+ROM, from a target that answers at once"
start_target
start_dos "TMS370.COM"
wait_row 6 "Select number:"
keys 1 2
wait_row 10 "Reading... OK!" 1200
cmp -s "$c/TMS370.BIN" <(slice "$dir/mem.bin" $((0x1E00)) 65535) || fail "the EEPROM+ROM read differs from the target's memory"
# In the same run, a write from a 100-byte image: the image's cells, that last read's buffer,
# must not lend a byte to what the short image lacks: every frame after the 100th carries 00.
perl -e 'print chr(0xA5) x 100' > "$c/TMS370.BIN"
: > "$dir/log"
keys space
wait_row 6 "Select number:"
keys 2
wait_row 2 "Writing... OK!" 60
want_frames=$(perl -e 'for my $k (0 .. 511) { my $a = 0x1E00 + $k; printf "%02x%02x%02xf0", $a >> 8, $a & 0xFF, $k < 100 ? 0xA5 : 0 }')
[ "$(od -An -v -tx1 "$dir/log" | tr -d ' \n')" = "$want_frames" ] || fail "a 100-byte image after an EEPROM+ROM read was not filled with 00"
keys space Escape
[ "$(dos_status)" = 0 ] || fail "ESC did not end the program with status 0"

# --- A silent target: ESC gives the wait up with ERROR!, and tms370.bin stays as it was.
phase="A silent target"
cp "$c/TMS370.BIN" "$dir/before.bin"
start_target --silent-from 1E00
start_dos "TMS370.COM"
wait_row 6 "Select number:"
keys 1 1
wait_row 10 "Reading..."
keys Escape
wait_row 10 "Reading... ERROR!"
screen_is "${read_menu[@]}" "" "Reading... ERROR!" "$prompt"
cmp -s "$c/TMS370.BIN" "$dir/before.bin" || fail "a cancelled read touched tms370.bin"
keys space Escape
[ "$(dos_status)" = 0 ] || fail "ESC did not end the program with status 0"

# --- A wrong echo in the frame of 0x1E05: ERROR!, and nothing sent after it.
phase="A wrong echo in the frame of 0x1E05"
start_target --bad-echo 1E05:2
start_dos "TMS370.COM"
wait_row 6 "Select number:"
keys 1 1
wait_row 10 "Reading... ERROR!" 30
[ "$(stat -c %s "$dir/log")" = $((5 * 4 + 2)) ] || fail "the read went on after the wrong echo: $(stat -c %s "$dir/log") bytes"
cmp -s "$c/TMS370.BIN" "$dir/before.bin" || fail "a failed read touched tms370.bin"
keys space Escape
[ "$(dos_status)" = 0 ] || fail "ESC did not end the program with status 0"

# --- Each pass's failures at each position of a frame, and ESC during a write: ERROR!, nothing
# sent after the failing byte, tms370.bin as it was. A row: the target's fault, the menu keys, the
# pass's row and what it says, the bytes the target took. A read frame's fourth answer is the
# memory byte, which nothing checks; a write's is its read-back (--stuck). The stale byte: one the
# target sent unasked after 0x1E04's frame waits in the UART and is taken as the echo of 0x1E05's
# first byte.
phase="Each pass's failures at each position of a frame"
perl -e 'print join "", map { chr($_ & 0xFF) } 0 .. 511' > "$dir/write.bin"
failures=(
  "--bad-echo 1E05:1|1 1|10|Reading... ERROR!|21"
  "--bad-echo 1E05:3|1 1|10|Reading... ERROR!|23"
  "--unasked 1E04:42|1 1|10|Reading... ERROR!|21"
  "--bad-echo 1E05:1|2|2|Writing... ERROR!|21"
  "--bad-echo 1E05:2|2|2|Writing... ERROR!|22"
  "--bad-echo 1E05:3|2|2|Writing... ERROR!|23"
  "--stuck 1E05|2|2|Writing... ERROR!|24"
  "--silent-from 1E00|2 Escape|2|Writing... ERROR!|1"
)
for f in "${failures[@]}"; do
  IFS='|' read -r fault menu_keys at says sent <<< "$f"
  phase="A failing pass: $fault, keys $menu_keys"
  cp "$dir/write.bin" "$c/TMS370.BIN"
  start_target $fault
  start_dos "TMS370.COM"
  wait_row 6 "Select number:"
  keys $menu_keys
  wait_row "$at" "$says" 30
  wait_cursor 1 $((at + 2))
  [ "$(row $((at + 1)))" = "$prompt" ] || fail "no prompt below \"$says\""
  [ "$(stat -c %s "$dir/log")" = "$sent" ] || fail "the target took $(stat -c %s "$dir/log") bytes, not $sent"
  cmp -s "$c/TMS370.BIN" "$dir/write.bin" || fail "a failed pass touched tms370.bin"
  keys space Escape
  [ "$(dos_status)" = 0 ] || fail "ESC did not end the program with status 0"
done
cp "$dir/before.bin" "$c/TMS370.BIN"

# --- Ctrl-C and Ctrl-Break while a wait polls: the program ends there (status 130), the image
phase="Ctrl-C and Ctrl-Break while a wait polls"
# as it was. (DOSBox's BIOS has no Ctrl-Break of its own: BRKKEY.COM gives Ctrl+Pause the PC's.)
cp "$work/dos-tests/break_key.com" "$c/BRKKEY.COM"
# Ctrl-Break three times: a break that lands between the wait's look at the keyboard and its
# look at the break mark was once lost (the wait went on), one time in four or five.
# Each says ^C and starts a new row, as DOS's own break does, so that the prompt after it, below
# the blank row the interpreter puts first, starts at column 1 of row 12.
for brk in ctrl+c ctrl+Pause ctrl+Pause ctrl+Pause; do
  start_target --silent-from 1E00
  hold=1 start_dos "BRKKEY.COM" "TMS370.COM"
  wait_row 6 "Select number:"
  keys 1 1
  wait_row 10 "Reading..."
  keys "$brk"
  for _ in $(seq 100); do [ -s "$c/STATUS.TXT" ] && break; sleep 0.1; done
  wait_row 10 "Reading...^C" 10
  # (The screen reader writes a backslash doubled.)
  [ -z "$(row 11)" ] && [ "$(row 12 | cut -c 1-5)" = 'C:\\>' ] || fail "after ^C the prompt is not at column 1 of row 12"
  keys space
  st=$(dos_status)
  [ "$st" = 130 ] || fail "$brk during a wait ended with status $st, not 130"
  cmp -s "$c/TMS370.BIN" "$dir/before.bin" || fail "$brk during a read touched tms370.bin"
done
# A break that lands inside the keyboard test itself, between its looks (driven by a test
# program on the console's own file): it ends the program, on every run, never taken for the key
# alone.
phase="A Ctrl-Break between the keyboard test's looks"
cp "$work/dos-tests/break_race.com" "$c/BRKRACE.COM"
start_dos "BRKRACE.COM"
st=$(dos_status)
[ "$st" = 130 ] || fail "a Ctrl-Break inside the keyboard test was lost: status $st, not 130"
rm -f "$c/BRKRACE.COM"
# ... and in the menu Ctrl-C and Ctrl-Break are keys like any other: the menu is drawn again,
# and the break leaves no mark behind that the next wait would take for a new one: a read after
# it goes on to its end.
phase="Ctrl-C and Ctrl-Break in the menu"
start_target
start_dos "BRKKEY.COM" "TMS370.COM"
wait_row 6 "Select number:"
keys ctrl+c ctrl+Pause
sleep 0.5
read_screen
screen_is "${main_menu[@]}"
keys 1 1
wait_row 10 "Reading... OK!" 60
keys space Escape
[ "$(dos_status)" = 0 ] || fail "a read after Ctrl-C and Ctrl-Break in the menu, then ESC, did not end with status 0"

# --- While the editor runs, the break and critical-error vectors are DOS's own, as a program
# run before tms370.com finds them, never tms370's handlers.
phase="The vectors while the editor runs"
rm -f "$c/HIEW.LOG"
start_dos "HIEW.EXE" "TMS370.COM"
wait_row 6 "Select number:"
keys 3
wait_row 7 "hiew stand-in ran"
wait_row 7 ""
keys Escape
[ "$(dos_status)" = 0 ] || fail "ESC after the editor did not end with status 0"
before=$(tr -d '\r' < "$c/HIEW.LOG" | grep '^vectors' | sed -n 1p)
during=$(tr -d '\r' < "$c/HIEW.LOG" | grep '^vectors' | sed -n 2p)
[ -n "$before" ] && [ "$before" = "$during" ] || fail "the editor found other vectors than DOS's: before \"$before\", while it ran \"$during\""

# --- No editor on drive C: or the PATH: the interpreter's words, and the prompt below them. A
# HIEW.BAT is no HIEW.EXE: the interpreter looks for hiew.exe alone.
phase="No editor on drive C"
rm -f "$c/HIEW.EXE" "$c/BAT.RAN"
printf '%s\r\n' "@ECHO OFF" "ECHO ran>BAT.RAN" > "$c/HIEW.BAT"
start_dos "TMS370.COM"
wait_row 6 "Select number:"
keys 3
wait_row 8 "$prompt"
[ -n "$(row 7)" ] || fail "the interpreter said nothing of the missing editor"
[ ! -e "$c/BAT.RAN" ] || fail "HIEW.BAT was run for hiew.exe"
rm -f "$c/HIEW.BAT"
keys space
wait_row 6 "Select number:"
keys Escape
[ "$(dos_status)" = 0 ] || fail "ESC did not end the program with status 0"
# ... and with no COMSPEC, no interpreter at all.
start_dos "SET COMSPEC=" "TMS370.COM"
wait_row 6 "Select number:"
keys 3
wait_row 9 "$prompt"
screen_is "${main_menu[@]}" "" "hiew.exe tms370.bin: the command interpreter could not be started" "$prompt"
keys space Escape
[ "$(dos_status)" = 0 ] || fail "ESC did not end the program with status 0"
# --- No image for the write pass: the open-failure text below the menu, the reason on standard
phase="No image for the write pass"
# error, status 1, and nothing sent.
rm -f "$c/TMS370.BIN"
start_target
hold=1 start_dos "TMS370.COM"
wait_row 6 "Select number:"
keys 2
for _ in $(seq 100); do [ -s "$c/STATUS.TXT" ] && break; sleep 0.1; done
wait_row 7 "Error open temporary file."
[ "$(row 8)" = "tms370: tms370.bin: No such file or directory" ] || fail "no reason on row 8: $(row 8)"
keys space
st=$(dos_status)
[ "$st" = 1 ] || fail "a missing image ended the write pass with status $st, not 1"
[ "$(stat -c %s "$dir/log")" = 0 ] || fail "bytes were sent for a missing image"

# --- Other keys in both menus only draw them again; ESC in the read menu goes back to the main
# menu with nothing sent and no image; ESC in the main menu leaves the menu on the screen, the
# cursor behind "Select number:" (the batch file's PAUSE says its words from there).
phase="Other keys in both menus"
start_target
hold=1 start_dos "TMS370.COM"
wait_row 6 "Select number:"
keys a Return space 4 F1 Up
sleep 0.5
read_screen
screen_is "${main_menu[@]}"
keys 1
wait_row 8 "Your choise? ->"
keys 3 a Return F1
sleep 0.5
read_screen
screen_is "${read_menu[@]}"
keys Escape
wait_row 6 "Select number:"
screen_is "${main_menu[@]}"
[ ! -e "$c/TMS370.BIN" ] || fail "ESC in the read menu made tms370.bin"
[ "$(stat -c %s "$dir/log")" = 0 ] || fail "the menus sent bytes"
keys Escape
for _ in $(seq 100); do [ -s "$c/STATUS.TXT" ] && break; sleep 0.1; done
read_screen
for k in 1 2 3 4 5; do [ "$(row $((k + 1)))" = "${main_menu[$k]}" ] || fail "ESC did not leave row $((k + 1)) of the menu"; done
[ "$(row 6 | cut -c 1-14)" = "Select number:" ] || fail "ESC did not leave the menu's last row: $(row 6)"
keys space
[ "$(dos_status)" = 0 ] || fail "ESC in the main menu did not end with status 0"

# --- The write takes the first 512 bytes of any image: an empty one and a short one are filled
# with 00, a 57,856-byte one gives its first 512. One run, a target that answers at once.
phase="Images of every length for the write"
start_target
start_dos "TMS370.COM"
wait_row 6 "Select number:"
for len in 0 100 57856; do
  phase="An image of $len bytes for the write"
  perl -e 'print join "", map { chr((($_ * 11) ^ 0x5A) & 0xFF) } 0 .. '$((len - 1)) > "$c/TMS370.BIN"
  : > "$dir/log"
  keys 2
  wait_row 2 "Writing... OK!" 60
  want=$(perl -e 'for my $k (0 .. 511) { my $a = 0x1E00 + $k; my $v = $k < '"$len"' ? (($k * 11) ^ 0x5A) & 0xFF : 0; printf "%02x%02x%02xf0", $a >> 8, $a & 0xFF, $v }')
  [ "$(od -An -v -tx1 "$dir/log" | tr -d ' \n')" = "$want" ] || fail "the write of a $len-byte image did not send its first 512 bytes, 00 after its end"
  [ "$(stat -c %s "$c/TMS370.BIN")" = "$len" ] || fail "the write changed the image"
  keys space
  wait_row 6 "Select number:"
done
keys Escape
[ "$(dos_status)" = 0 ] || fail "ESC did not end the program with status 0"

# --- The temporary file of a read is made under the program's own name by DOS's create-new:
# a user's file of its first name (TMS370.000), and one of the name DOSBox's make-a-name call
# gives first (NWLRBBMQ), are left as they were; the image is whole; nothing else is left.
phase="The temporary file beside the user's files"
rm -f "$c/TMS370.BIN"
echo "the user's own" > "$c/TMS370.000"
echo "the user's other" > "$c/NWLRBBMQ"
ls "$c" | sort > "$dir/files_before"
start_target
start_dos "TMS370.COM"
wait_row 6 "Select number:"
keys 1 1
wait_row 10 "Reading... OK!" 60
keys space Escape
[ "$(dos_status)" = 0 ] || fail "ESC did not end the program with status 0"
[ "$(cat "$c/TMS370.000")" = "the user's own" ] || fail "the user's TMS370.000 was written: $(cat -v "$c/TMS370.000")"
[ "$(cat "$c/NWLRBBMQ")" = "the user's other" ] || fail "the user's NWLRBBMQ was written"
cmp -s "$c/TMS370.BIN" <(slice "$dir/mem.bin" $((0x1E00)) $((0x1FFF))) || fail "the read's image is not the target's EEPROM"
diff <(ls "$c" | sort | grep -v -x -e TMS370.BIN -e STATUS.TXT -e RUN.BAT) <(grep -v -x -e STATUS.TXT -e RUN.BAT "$dir/files_before") > /dev/null ||
  fail "the read left files behind: $(ls "$c" | tr '\n' ' ')"
rm -f "$c/TMS370.000" "$c/NWLRBBMQ"

# --- TMS370_LINE on DOS is COM1 in any case, or ports; another line is refused at start.
for line in com1 Com1 PORTS Ports; do
  phase="TMS370_LINE=$line"
  start_dos "SET TMS370_LINE=$line" "TMS370.COM"
  wait_row 6 "Select number:"
  keys Escape
  [ "$(dos_status)" = 0 ] || fail "TMS370_LINE=$line did not run the menu"
done
phase="TMS370_LINE=COM2"
hold=1 start_dos "CLS" "SET TMS370_LINE=COM2" "TMS370.COM"
for _ in $(seq 100); do [ -s "$c/STATUS.TXT" ] && break; sleep 0.1; done
read_screen
grep -q '^tms370: COM2: ' "$dir/screen.txt" || fail "TMS370_LINE=COM2 was not refused by name"
grep -q '^Leave TMS370_LINE unset, or set it to COM1\.$' "$dir/screen.txt" || fail "the refusal's second row does not start at column 1"
keys space
[ "$(dos_status)" = 1 ] || fail "TMS370_LINE=COM2 did not end with status 1"

# --- Standard error's rows end in CR LF, as DOS's own programs write them (DOSBox's console
# adds a CR by itself, so the bytes are looked at in a file that handle 2 was made).
phase="Standard error's line ends"
cp "$work/dos-tests/stderr_rows.com" "$c/ROWS.COM"
start_dos "ROWS.COM"
[ "$(dos_status)" = 0 ] || fail "ROWS.COM did not end with status 0"
[ "$(od -An -c "$c/ROWS.TXT" | tr -s ' ' | tr -d '\n')" = "$(printf 'row one\r\nrow two\r\n' | od -An -c | tr -s ' ' | tr -d '\n')" ] ||
  fail "standard error's rows do not end in CR LF: $(od -An -c "$c/ROWS.TXT" | tr -s ' ')"
rm -f "$c/ROWS.COM" "$c/ROWS.TXT"

# --- An image that cannot be written: a folder of its name. The read's bytes are all read, then
# the open-failure text, the reason, status 1, and the folder as it was.
phase="An image that cannot be written"
rm -f "$c/TMS370.BIN"
mkdir "$c/TMS370.BIN"
start_target
hold=1 start_dos "@ECHO OFF" "TMS370.COM"
wait_row 6 "Select number:"
keys 1 1
for _ in $(seq 100); do [ -s "$c/STATUS.TXT" ] && break; sleep 0.1; done
wait_row 11 "Error open temporary file."
[ "$(row 10)" = "Reading..." ] || fail "the open failure does not stand below \"Reading...\""
[ "$(row 12)" = "tms370: tms370.bin: Is a directory" ] || fail "no reason below the open failure: $(row 12)"
keys space
[ "$(dos_status)" = 1 ] || fail "an image that cannot be written did not end with status 1"
[ -d "$c/TMS370.BIN" ] || fail "the folder tms370.bin is gone"
rmdir "$c/TMS370.BIN"
echo "$name: menus and their keys, reads, writes of every length, each pass's failures, a stale byte, the editor, Ctrl-C and Ctrl-Break, the temporary file, TMS370_LINE, an image that cannot be read or written as specified"
