#!/usr/bin/env bash
# The srec_cat commands of the documentation, as written there: an image read by tms370-cli from
# tms370-target goes to Intel HEX and back unchanged, and its HEX records start at 0x1E00.
# Skipped (77) where srec_cat is missing. Usage: srec_round_trip.sh SOURCE_DIR CLI TARGET
set -euo pipefail
src=$(realpath "$1")
cli=$(realpath "$2")
target=$(realpath "$3")
command -v srec_cat > /dev/null || { echo "srec_round_trip: skipped: no srec_cat (Debian: srecord)"; exit 77; }
dir=$(mktemp -d)
trap '[ -n "${tpid:-}" ] && kill "$tpid" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
"$target" --link line > target.out 2>&1 &
tpid=$!
for _ in $(seq 50); do [ -e line ] && break; sleep 0.1; done
"$cli" --quiet --line line read eeprom eeprom.bin
cp eeprom.bin read.bin
# The commands of its section, one by one.
cat "$src"/doc/*.md | grep -E '^    srec_cat ' | sed 's/^    //' > commands
[ "$(wc -l < commands)" -ge 2 ] || { echo "srec_round_trip: the documentation's srec_cat commands are missing" >&2; exit 1; }
while read -r cmd; do eval "$cmd"; done < commands
cmp eeprom.bin read.bin || { echo "srec_round_trip: the image did not come back unchanged" >&2; exit 1; }
# The first data record: at 0x1E00.
grep -qE '^:[0-9A-F]{2}1E0000' eeprom.hex || { echo "srec_round_trip: eeprom.hex does not start at 0x1E00" >&2; head -3 eeprom.hex >&2; exit 1; }
echo "srec_round_trip: $(wc -l < commands) commands of the documentation run; 512 bytes through Intel HEX and back unchanged"
