#!/usr/bin/env bash
# Makes what the virtual machine tests share, in WORK: Debian's kernel package unpacked (not
# installed) for the guest's kernel and modules, and a static Release tms370 and tms370-cli built apart from
# the sanitized test build. Usage: vm_prepare.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$(realpath "$1")
work=$(realpath -m "$2")
mkdir -p "$work"
fail() { echo "vm_prepare: $*" >&2; exit 1; }

if ! ls "$work"/kernel/boot/vmlinuz-* > /dev/null 2>&1; then
  pkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ { print $2; exit }')
  [ -n "$pkg" ] || fail "no Debian kernel package found (apt-get update first)"
  (cd "$work" && rm -f linux-image-*.deb && apt-get download "$pkg" > /dev/null 2>&1) || fail "cannot download $pkg"
  rm -rf "$work/kernel"
  dpkg-deb -x "$work"/linux-image-*.deb "$work/kernel"
fi

cmake -S "$src" -B "$work/static" -DCMAKE_BUILD_TYPE=Release -DTMS370_TESTS=OFF \
  -DCMAKE_EXE_LINKER_FLAGS=-static > "$work/static.log" 2>&1 || fail "configuring the static build failed"
cmake --build "$work/static" --target tms370 tms370-cli tms370-bare-loop tms370-bench -j"$(nproc)" >> "$work/static.log" 2>&1 || fail "the static build failed"
echo "vm_prepare: kernel $(ls "$work"/kernel/boot/vmlinuz-*) and a static tms370 and tms370-cli ready"
