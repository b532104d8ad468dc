#!/usr/bin/env bash
# The Debian package as cpack makes it from a Release build of these sources, judged by
# lintian: no error, and the licence, changelog and compressed manual pages where Debian wants
# them, and the DOS program where this machine can build it. Exit 77 (skipped) with the reason
# where lintian or dpkg-deb is missing.
# Usage: package_test.sh SOURCE_DIR
set -euo pipefail
for tool in lintian dpkg-deb; do
  command -v "$tool" > /dev/null || { echo "package_test: skipped: no $tool (Debian: $tool)"; exit 77; }
done
src=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cmake -S "$src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DTMS370_TESTS=OFF > "$dir/log" 2>&1 &&
  cmake --build "$dir/build" -j"$(nproc)" >> "$dir/log" 2>&1 &&
  (cd "$dir/build" && cpack -G DEB) >> "$dir/log" 2>&1 || { cat "$dir/log" >&2; echo "package_test: no package" >&2; exit 1; }
deb=$(ls "$dir"/build/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/share/doc/tms370/copyright ./usr/share/doc/tms370/changelog.gz ./usr/share/man/man1/tms370.1.gz \
  ./usr/share/man/man1/tms370-cli.1.gz ./usr/share/man/man1/tms370-target.1.gz ./usr/bin/tms370-cli \
  ./usr/share/doc/tms370/tms370.md ./usr/share/doc/tms370/cli.md ./usr/share/doc/tms370/ports.md; do
  grep -q " $f\$" <<< "$contents" || { echo "package_test: $f is not in the package" >&2; exit 1; }
done
# The manual page says how to make one's editor hiew.exe, and what 3 shows without one.
dpkg-deb -x "$deb" "$dir/root"
page=$(MANWIDTH=100 man -l -P cat "$dir/root/usr/share/man/man1/tms370.1.gz" 2> /dev/null)
grep -q '^THE EDITOR' <<< "$page" && grep -qF 'hiew.exe: not found' <<< "$page" ||
  { echo "package_test: the tms370 manual page does not say how to make the editor hiew.exe" >&2; exit 1; }
# The DOS program and its README.TXT, where this machine can build it (configure says which).
if grep -q 'The DOS program goes into the package' "$dir/log"; then
  for f in ./usr/share/tms370/dos/TMS370.COM ./usr/share/tms370/dos/README.TXT; do
    grep -q " $f\$" <<< "$contents" || { echo "package_test: $f is not in the package" >&2; exit 1; }
  done
  cmp -s "$dir/root/usr/share/tms370/dos/TMS370.COM" "$dir/build/dos-package/tms370.com" ||
    { echo "package_test: the package's TMS370.COM is not the DOS build's" >&2; exit 1; }
  [ "$(tr -cd '\n' < "$dir/root/usr/share/tms370/dos/README.TXT" | wc -c)" = "$(grep -c $'\r$' "$dir/root/usr/share/tms370/dos/README.TXT")" ] ||
    { echo "package_test: README.TXT is not in DOS's CRLF lines" >&2; exit 1; }
  dos="with the DOS program"
else
  grep -q 'The DOS program is left out of the package: ' "$dir/log" || { echo "package_test: configure said nothing of the DOS program" >&2; exit 1; }
  grep -q ' ./usr/share/tms370/dos/' <<< "$contents" && { echo "package_test: a DOS folder without the DOS build" >&2; exit 1; }
  dos="without the DOS program ($(sed -n 's/.*The DOS program is left out of the package: //p' "$dir/log"))"
fi
# lintian refuses to run as root only with a warning; its errors fail the test.
if ! lintian --display-info --fail-on error --tag-display-limit 0 "$deb" > "$dir/lintian.out" 2>&1; then
  cat "$dir/lintian.out" >&2
  echo "package_test: lintian reports errors" >&2
  exit 1
fi
# Built with Debian's hardening: lintian finds nothing to say of it.
if grep -E 'hardening-no-(bindnow|fortify-functions|relro)' "$dir/lintian.out"; then
  echo "package_test: the programs lack Debian's hardening" >&2
  exit 1
fi
grep -v 'running with root privileges' "$dir/lintian.out" || true
echo "package_test: $(basename "$deb"), $dos: lintian reports no error"
