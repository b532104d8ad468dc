#!/usr/bin/env bash
# Cross-builds the Windows tms370.exe that the Wine test runs, from these sources, into WORK,
# so that the test never runs a stale or missing program. Exit 77 (skipped) with the reason
# where there is no MinGW-w64 compiler. Usage: win_build.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$(realpath "$1")
work=$(realpath -m "$2")
if ! command -v x86_64-w64-mingw32-g++-posix > /dev/null; then
  echo "win_build: skipped: no x86_64-w64-mingw32-g++-posix (Debian: g++-mingw-w64-x86-64-posix)"
  exit 77
fi
mkdir -p "$work"
cmake -S "$src" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release > "$work/build.log" 2>&1 &&
  cmake --build "$work" --target tms370 tms370-cli -j"$(nproc)" >> "$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  echo "win_build: the Windows build failed" >&2
  exit 1
}
# The unit tests too where GoogleTest builds for Windows: the Wine test runs the COM port's own
# test through them, on a port mapped to a target.
if grep -q "TMS370_TESTS_BUILT:INTERNAL=ON" "$work/CMakeCache.txt" 2>/dev/null ||
   [ -f "$work/tests/Makefile" ]; then
  cmake --build "$work" --target tms370_unit_tests -j"$(nproc)" >> "$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; echo "win_build: the Windows unit tests failed to build" >&2; exit 1; }
fi
# The zip that cpack makes holds the programs and the README with the documents it links to.
rm -f "$work"/*.zip
(cd "$work" && cpack -G ZIP) >> "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; echo "win_build: cpack -G ZIP failed" >&2; exit 1; }
listing=$(cd "$work" && cmake -E tar tf ./*.zip)
for f in bin/tms370.exe bin/tms370-cli.exe README.TXT LICENSE.TXT doc/cli.md doc/windows.md doc/tms370.md; do
  grep -q "/$f\$" <<< "$listing" || { echo "win_build: the zip lacks $f" >&2; echo "$listing" >&2; exit 1; }
done
# The zip's README.TXT as whoever downloads it reads it: CRLF text, and every file of the zip it
# names (bin\..., doc\..., the .TXT files) in the zip.
rm -rf "$work/unzipped" && mkdir "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$(ls "$work"/*.zip)")
readme=$(cat "$work"/unzipped/*/README.TXT 2> /dev/null || true)
[ -n "$readme" ] || { echo "win_build: no README.TXT to read in the zip" >&2; exit 1; }
[ "$(tr -cd '\n' <<< "$readme" | wc -c)" -le "$(grep -c $'\r$' <<< "$readme")" ] || { echo "win_build: README.TXT is not CRLF text" >&2; exit 1; }
named=$(tr -d '\r' <<< "$readme" | grep -oE '(bin|doc)\\[A-Za-z0-9_.-]*[A-Za-z0-9]|[A-Z]+\.TXT' | sort -u)
[ -n "$named" ] || { echo "win_build: README.TXT names none of the zip's files" >&2; exit 1; }
for f in $named; do
  p=${f//\\//}
  grep -qE "/$p/?\$" <<< "$listing" || { echo "win_build: README.TXT names $f, which the zip lacks" >&2; exit 1; }
done
echo "win_build: $work/tms370.exe"
