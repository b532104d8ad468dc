#!/usr/bin/env bash
# The entry of tms370.com, read back from the program itself: from 0x100 up to `_start_386` (the
# link map names it) only instructions an 8086 has, so that an 8088, an 8086 or a 286 gets to
# say that the program needs a 386 instead of running into 386 code. An 8086 has no 0F, no
# operand or address size prefix (66, 67), no FS or GS (64, 65), none of the 186's additions
# (PUSHA/POPA, BOUND, PUSH and IMUL with an immediate, INS/OUTS, shifts by an immediate count,
# ENTER/LEAVE). DOSBox and QEMU cannot be an 8086 or a 286, so the bytes are what is checked; the
# 386 going on is what dos_e2e sees.
# Usage: dos_entry.sh DOS_BUILD_DIR
set -euo pipefail
work=$(realpath -m "$1")
command -v objdump > /dev/null || { echo "dos_entry: skipped: no objdump (Debian: binutils)"; exit 77; }
[ -f "$work/tms370.com" ] || { echo "dos_entry: skipped: no $work/tms370.com (dos_build makes it)"; exit 77; }
fail() { echo "dos_entry: $*" >&2; exit 1; }
addr() {
  local a
  a=$(awk -v s="$1" '$2 == s && $1 ~ /^0x/ { print $1; exit }' "$work/tms370.map")
  [ -n "$a" ] && echo $((a))
}
start=$(addr _start)
label=$(addr _start_386)
[ "$start" = 256 ] || fail "_start is not at 0x100 in tms370.map (${start:-missing})"
[ -n "$label" ] && [ "$label" -gt "$start" ] || fail "tms370.map names no _start_386 past the entry"
listing=$(objdump -D -b binary -m i8086 --adjust-vma=0x100 --stop-address=$label "$work/tms370.com" |
  awk -F'\t' '/^ *[0-9a-f]+:\t/ { sub(/^ */, "", $1); print $1 "\t" $2 "\t" $3 }')
[ -n "$listing" ] || fail "no instructions before _start_386"
next=$start
while IFS=$'\t' read -r at bytes text; do
  at=$((16#${at%:}))
  [ "$at" = "$next" ] || fail "the listing is not whole at 0x$(printf %x "$at")"
  set -- $bytes
  next=$((at + $#))
  case "$1" in
    0f | 66 | 67 | 64 | 65 | 6[0-9a-f] | c0 | c1 | c8 | c9)
      fail "0x$(printf %x "$at"): $bytes ($text) is no 8086 instruction" ;;
  esac
done <<< "$listing"
[ "$next" = "$label" ] || fail "the last instruction before _start_386 runs past it (to 0x$(printf %x "$next"))"
grep -q 'tms370: needs a 386 or later' "$work/tms370.com" || fail "the program holds no word for an older processor"
echo "dos_entry: $(( (label - start) )) bytes of 8086 code from 0x100 to _start_386 (0x$(printf %x "$label"))"
