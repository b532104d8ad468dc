#!/usr/bin/env bash
# Every option that a program's --help lists stands in its manual page too, and every command
# word of tms370-cli. Exit 77 (skipped) where groff is missing. Usage: man_pages.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
command -v groff > /dev/null || { echo "man_pages: skipped: no groff (Debian: groff-base)"; exit 77; }
# The page as text, on long rows and without hyphenation, so that no option is split.
render() { LC_ALL=C groff -man -Tascii -P-cbou -rHY=0 -rLL=2000n "$1" 2>/dev/null; }
status=0
for p in tms370-cli tms370-target; do
  page=$(render "$src/doc/$p.1")
  for opt in $("$build/$p" --help | grep -oE '(^|[ [|,])--?[a-zA-Z][a-z-]*' | sed 's/^[ [|,]//' | sort -u); do
    grep -qe "$opt\b" <<< "$page" || { echo "man_pages: $p --help lists $opt, its manual page does not" >&2; status=1; }
  done
done
page=$(render "$src/doc/tms370-cli.1")
for word in read write verify lines backups; do
  grep -qw "$word" <<< "$page" || { echo "man_pages: the manual page of tms370-cli has no $word" >&2; status=1; }
done
[ "$status" = 0 ] && echo "man_pages: every option --help lists is in the manual pages"
exit "$status"
