#!/usr/bin/env bash
# Builds tms370.com from these sources with the DOS toolchain file, the tests' own DOS programs
# beside it (the glyph screen, the editor's stand-in, the bare loop, the Ctrl-Break key) and the
# release, into WORK, so that the DOS tests never run a stale or missing program. Exit 77
# (skipped) with the reason where clang or the 32-bit C++ headers are missing.
# Usage: dos_build.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$(realpath "$1")
work=$(realpath -m "$2")
command -v clang++ > /dev/null || { echo "dos_build: skipped: no clang++ (Debian: clang)"; exit 77; }
# The same look configure takes for the Debian package's DOS program.
if ! clang++ -m16 -x c++ -fsyntax-only - < "$src/cmake/dos_headers.h" 2> /dev/null; then
  echo "dos_build: skipped: no 32-bit C++ headers for clang -m16 (Debian: lib32stdc++-12-dev)"
  exit 77
fi
# The release (the zip and the floppy image) where its tools are here; dos_release says so where not.
release=
command -v mformat > /dev/null && command -v zip > /dev/null && release=release
mkdir -p "$work"
{ cmake -S "$src" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/dos-i386.cmake" &&
  cmake --build "$work" -j"$(nproc)" &&
  cmake --build "$work" --target dos_glyphs dos_hiew dos_bare_loop dos_break_key dos_stderr_rows dos_break_race $release -j"$(nproc)"; } > "$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  echo "dos_build: the DOS build failed" >&2
  exit 1
}
[ -f "$work/tms370.com" ] || { echo "dos_build: no tms370.com" >&2; exit 1; }
size=$(stat -c %s "$work/tms370.com")
echo "dos_build: $work/tms370.com, $size bytes"
