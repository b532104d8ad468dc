# Shared by the virtual machine tests (sourced): the guest's kernel and static tms370, made once
# by vm_prepare.sh; the initramfs; tmux helpers for the guest's console.

# vm_paths WORK: the kernel and its modules as vm_prepare.sh left them in WORK.
vm_paths() {
  kernel=$(ls "$1"/kernel/boot/vmlinuz-* 2>/dev/null | head -n 1 || true)
  [ -n "$kernel" ] || fail "no guest kernel in $1 (vm_prepare.sh makes it)"
  modules=$(ls -d "$1"/kernel/lib/modules/* | head -n 1)
  static_tms370=$1/static/tms370
  [ -x "$static_tms370" ] || fail "no static tms370 in $1 (vm_prepare.sh makes it)"
  static_cli=$1/static/tms370-cli
}

# vm_initrd OUT [FILE DEST]...: an initramfs with busybox, the static tms370 as /tms370 (and
# tms370-cli as /tms370-cli), both
# guest inits, the USB serial modules in /modules, and the extra files given.
vm_initrd() {
  local out=$1 root
  shift
  root=$(mktemp -d)
  mkdir -p "$root"/{bin,dev,proc,sys,work,modules}
  cp /bin/busybox "$root/bin/busybox"
  cp "$vm_src/tests/vm/guest_init.sh" "$root/init"
  cp "$vm_src/tests/vm/guest_shell.sh" "$root/init-shell"
  chmod 755 "$root/init" "$root/init-shell"
  cp "$static_tms370" "$root/tms370"
  [ -x "${static_cli:-}" ] && cp "$static_cli" "$root/tms370-cli"
  local m
  for m in usb/common/usb-common usb/core/usbcore usb/host/xhci-hcd usb/host/xhci-pci \
    usb/serial/usbserial usb/serial/ftdi_sio; do
    cp "$modules/kernel/drivers/$m.ko" "$root/modules/" || fail "no module $m.ko in the kernel package"
  done
  while [ $# -ge 2 ]; do
    cp "$1" "$root/$2"
    shift 2
  done
  (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$out"
  rm -rf "$root"
}

fail() {
  echo "$vm_name: $*" >&2
  [ -n "${sock:-}" ] && tmux -S "$sock" capture-pane -p 2>/dev/null | sed 's/^/  | /' >&2 || true
  exit 1
}
screen() { tmux -S "$sock" capture-pane -p; }
# wait_text TEXT [SECONDS]: TEXT anywhere on the screen
wait_text() {
  local n=$(( ${2:-60} * 10 ))
  for _ in $(seq "$n"); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the screen never showed \"$1\""
}
# wait_row ROW TEXT [SECONDS]
wait_row() {
  local n=$(( ${3:-60} * 50 ))
  for _ in $(seq "$n"); do
    [ "$(screen | sed -n "$1p" | sed 's/ *$//')" = "$2" ] && return 0
    sleep 0.02
  done
  fail "row $1 never showed \"$2\""
}
keys() { tmux -S "$sock" send-keys "$@"; }
vm_start=$(date +%s)
elapsed() { echo "$(( $(date +%s) - vm_start )) s"; }
now() { date +%s.%N; }
# seconds A B: B - A with two decimals
seconds() { perl -e 'printf "%.2f", $ARGV[1] - $ARGV[0]' "$1" "$2"; }
