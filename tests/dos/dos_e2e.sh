#!/usr/bin/env bash
# tms370.com in DOSBox under Xvfb, its COM1 wired to tms370-target's pseudo-terminal: the keys
# typed through X, the screens read back exactly (rows and cursor) from screenshots, the wire
# checked in the target's log and tms370.bin on the mounted drive C:. The menu, an EEPROM read,
# an EEPROM+ROM read, the write pass, ESC and a wrong echo, the editor (there, missing, no
# interpreter), Ctrl-C and Ctrl-Break during a wait, a missing image.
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
cp "$work/dos-tests/HIEW.EXE" "$c/HIEW.EXE"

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
# The editor: HIEW.EXE on drive C: is run with tms370.bin, and the menu is drawn again.
keys 3
for _ in $(seq 100); do [ -s "$c/HIEW.LOG" ] && break; sleep 0.1; done
[ "$(tr -d '\r' < "$c/HIEW.LOG")" = " tms370.bin" ] || fail "the editor was not run with tms370.bin: $(cat -v "$c/HIEW.LOG" 2> /dev/null)"
wait_row 6 "Select number:"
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

# --- Ctrl-C and Ctrl-Break while a wait polls: the program ends there (status 130), the image
phase="Ctrl-C and Ctrl-Break while a wait polls"
# as it was. (DOSBox's BIOS has no Ctrl-Break of its own: BRKKEY.COM gives Ctrl+Pause the PC's.)
cp "$work/dos-tests/break_key.com" "$c/BRKKEY.COM"
# Ctrl-Break three times: a break that lands between the wait's look at the keyboard and its
# look at the break mark was once lost (the wait went on), one time in four or five.
for brk in ctrl+c ctrl+Pause ctrl+Pause ctrl+Pause; do
  start_target --silent-from 1E00
  start_dos "BRKKEY.COM" "TMS370.COM"
  wait_row 6 "Select number:"
  keys 1 1
  wait_row 10 "Reading..."
  keys "$brk"
  st=$(dos_status)
  [ "$st" = 130 ] || fail "$brk during a wait ended with status $st, not 130"
  cmp -s "$c/TMS370.BIN" "$dir/before.bin" || fail "$brk during a read touched tms370.bin"
done
# ... and in the menu Ctrl-C is a key like any other: the menu is drawn again.
start_target
start_dos "TMS370.COM"
wait_row 6 "Select number:"
keys ctrl+c
sleep 0.5
read_screen
screen_is "${main_menu[@]}"
keys Escape
[ "$(dos_status)" = 0 ] || fail "ESC after Ctrl-C in the menu did not end with status 0"

# --- No editor on drive C: or the PATH: the interpreter's words, and the prompt below them.
phase="No editor on drive C"
rm -f "$c/HIEW.EXE"
start_dos "TMS370.COM"
wait_row 6 "Select number:"
keys 3
wait_row 8 "$prompt"
[ -n "$(row 7)" ] || fail "the interpreter said nothing of the missing editor"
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
echo "$name: menu, reads, write, ESC, wrong echo, editor, Ctrl-C and Ctrl-Break, a missing image as specified"
