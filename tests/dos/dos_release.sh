#!/usr/bin/env bash
# The DOS release as a DOS user meets it: the zip and the floppy image hold TMS370.COM (the
# build's own bytes), README.TXT and LICENSE.TXT, in 8.3 capitals and CRLF text; a second build
# from the same sources makes the same bytes; and in DOSBox, the floppy image mounted as A: and
# C: the current drive, A:\TMS370.COM reads the simulated board's EEPROM into C:\TMS370.BIN.
# Usage: dos_release.sh SOURCE_DIR DOS_BUILD_DIR TMS370_TARGET DOS_SCREEN
set -uo pipefail
name=dos_release
src=$(realpath "$1")
work=$(realpath -m "$2")
target=$(realpath "$3")
reader=$(realpath "$4")
here=$(dirname "$(realpath "$0")")
. "$here/dos_lib.sh"
for t in "unzip:unzip" "mcopy:mtools" "mdir:mtools" "zip:zip"; do
  command -v "${t%%:*}" > /dev/null || { echo "$name: skipped: no ${t%%:*} (Debian: ${t#*:})"; exit 77; }
done
need_tools
version=$(sed -n 's/^project(tms370 VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
zip=$work/tms370-$version-dos.zip
img=$work/tms370-$version-dos.img
[ -f "$zip" ] && [ -f "$img" ] || fail "no $zip or $img: the release target made nothing"
names="LICENSE.TXT README.TXT TMS370.COM"

# --- What each holds.
phase="The zip and the floppy image"
[ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "$names " ] || fail "the zip holds $(unzip -Z1 "$zip" | tr '\n' ' '), not $names"
unzip -p "$zip" TMS370.COM | cmp -s - "$work/tms370.com" || fail "the zip's TMS370.COM is not the build's"
[ "$(stat -c %s "$img")" = 1474560 ] || fail "the floppy image is $(stat -c %s "$img") bytes, not 1.44 MB"
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
listed=$(mdir -b -i "$img" :: | sed 's|^::/||' | sort | tr '\n' ' ')
[ "$listed" = "$names " ] || fail "the floppy holds $listed, not $names"
mcopy -n -i "$img" ::TMS370.COM "$dir/from_img.com" && cmp -s "$dir/from_img.com" "$work/tms370.com" ||
  fail "the floppy's TMS370.COM is not the build's"
for f in README.TXT LICENSE.TXT; do
  unzip -p "$zip" "$f" > "$dir/zip_$f"
  mcopy -n -i "$img" "::$f" "$dir/img_$f"
  cmp -s "$dir/zip_$f" "$dir/img_$f" || fail "$f differs between the zip and the floppy"
  LC_ALL=C grep -q '[^ -~'$'\t\r'']' "$dir/zip_$f" && fail "$f is not ASCII text"
  [ "$(tr -cd '\n' < "$dir/zip_$f" | wc -c)" = "$(grep -c $'\r$' "$dir/zip_$f")" ] || fail "$f has lines that do not end in CR LF"
  [ -s "$dir/zip_$f" ] || fail "$f is empty"
done
grep -q 'HIEW.EXE' "$dir/zip_README.TXT" && grep -q 'ERRORLEVEL' "$dir/zip_README.TXT" || fail "README.TXT says nothing of the editor or the errorlevels"

# --- The same sources, the same bytes: a second build into a folder of its own.
phase="A second build of the release"
again=$dir/again
cmake -S "$src" -B "$again" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/dos-i386.cmake" > "$dir/again.log" 2>&1 &&
  cmake --build "$again" --target release -j"$(nproc)" >> "$dir/again.log" 2>&1 || { cat "$dir/again.log" >&2; fail "the second build failed"; }
for f in "$zip" "$img"; do
  cmp -s "$f" "$again/$(basename "$f")" || fail "a second build made another $(basename "$f")"
done

# --- A:\TMS370.COM from the floppy image reads the EEPROM into C:\TMS370.BIN.
phase="A:\\TMS370.COM from the floppy image"
start_x
learn_glyphs
perl -e 'print join "", map { chr(($_ * 7 + ($_ >> 8) * 13) & 0xFF) } 0 .. 65535' > "$dir/mem.bin"
start_target
floppy=$img start_dos "A:\\TMS370.COM"
wait_row 6 "Select number:"
keys 1 1
wait_row 10 "Reading... OK!" 60
keys space Escape
[ "$(dos_status)" = 0 ] || fail "ESC did not end the program with status 0"
cmp -s "$c/TMS370.BIN" <(slice "$dir/mem.bin" $((0x1E00)) $((0x1FFF))) || fail "C:\\TMS370.BIN is not the target's EEPROM"
[ ! -e "$c/TMS370.COM" ] || fail "the program ran from drive C:, not from the floppy"
echo "$name: $(basename "$zip") ($(stat -c %s "$zip") bytes) and $(basename "$img") hold the build's TMS370.COM ($(stat -c %s "$work/tms370.com") bytes); A:\\TMS370.COM read the EEPROM into C:\\TMS370.BIN"
