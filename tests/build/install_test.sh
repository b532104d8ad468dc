#!/usr/bin/env bash
# cmake --install into a temporary prefix: the three programs in bin, runnable there, and a
# manual page for each that man can show. Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log" >&2; exit 1; }
rm -f "$prefix.log"
for p in tms370 tms370-cli tms370-target; do
  [ -x "$prefix/bin/$p" ] || { echo "install_test: no $p in bin" >&2; exit 1; }
  page=$(ls "$prefix"/share/man/man1/"$p".1.gz 2>/dev/null) || { echo "install_test: no manual page for $p" >&2; exit 1; }
  out=$(MANWIDTH=80 man -l -P cat "$page" 2>&1) || { echo "install_test: man -l $page: $out" >&2; exit 1; }
  grep -q "^NAME" <<< "$out" || { echo "install_test: $page has no NAME section" >&2; exit 1; }
done
version=$("$prefix/bin/tms370-cli" --version | head -1)
[[ $version == "tms370-cli (tms370) "* ]] || { echo "install_test: the installed tms370-cli says \"$version\"" >&2; exit 1; }
"$prefix/bin/tms370-target" --help | grep -q "^Usage: tms370-target" || { echo "install_test: the installed tms370-target has no usage" >&2; exit 1; }
echo "install_test: installed and runnable: $version; manual pages for tms370, tms370-cli, tms370-target"
