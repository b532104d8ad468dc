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
  static_loop=$1/static/tms370-bare-loop
  static_bench=$1/static/tms370-bench
}

# vm_initrd OUT [FILE DEST]...: an initramfs with busybox, the static tms370 as /tms370 (and
# tms370-cli, tms370-bare-loop and tms370-bench beside it), both guest inits, the USB serial
# modules in /modules, and the extra files given.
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
  [ -x "${static_loop:-}" ] && cp "$static_loop" "$root/tms370-bare-loop"
  [ -x "${static_bench:-}" ] && cp "$static_bench" "$root/tms370-bench"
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

# start_target LINK [ARGS]...: a tms370-target on a new pseudo-terminal linked at LINK; sets tpid.
start_target() {
  local link=$1
  shift
  "$target" --link "$link" "$@" > "$link.out" 2>&1 &
  tpid=$!
  for _ in $(seq 50); do [ -e "$link" ] && return 0; sleep 0.1; done
  fail "tms370-target did not start"
}

# start_serial_guest: the guest of the serial tests in tmux: QEMU's 16550 as ttyS0 on
# $dir/line-s, its console on ttyS1, the agent on ttyS3 ($dir/ctl), QEMU's FT232 as ttyUSB0 on
# $dir/line-u; the agent's FIFOs opened as 7 (to it) and 8 (from it).
start_serial_guest() {
  mkfifo "$dir/ctl.in" "$dir/ctl.out"
  local qemu="qemu-system-x86_64 -machine pc -accel tcg -m 256 -display none -vga none -no-reboot -monitor none \
    -kernel $kernel -initrd $dir/initrd.gz -append 'console=ttyS1 rdinit=/init-shell panic=-1 quiet loglevel=1' \
    -chardev serial,id=com1,path=$dir/line-s -serial chardev:com1 \
    -chardev stdio,id=con,signal=off -serial chardev:con -serial null \
    -chardev pipe,id=ctl,path=$dir/ctl -serial chardev:ctl \
    -chardev serial,id=adpline,path=$dir/line-u \
    -device qemu-xhci,id=xhci -device usb-serial,id=adp,bus=xhci.0,chardev=adpline \
    -qmp unix:$dir/qmp.sock,server=on,wait=off"
  TERM=xterm tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" "$qemu; echo qemu-ended > qemu.status; sleep 600"
  # Read and write ends that never block on the FIFOs, whichever side opens first.
  exec 7<>"$dir/ctl.in" 8<>"$dir/ctl.out"
}

# ask COMMAND: runs it in the guest; its output in $answer (trailing line ends cut), status in
# $answer_status.
ask() {
  printf '%s\n' "$1" >&7
  answer=""
  local line
  while :; do
    IFS= read -r -t 120 line <&8 || fail "the guest's agent did not answer: $1"
    case $line in
      "@@END "*) answer_status=${line#@@END }; answer=${answer%$'\n'}; return 0 ;;
    esac
    answer+="$line"$'\n'
  done
}

# run_tms370 LINE [ENV]: tms370 on the guest's console, up to its main menu.
run_tms370() {
  keys -l "clear; ${2:-} TMS370_LINE=$1 /tms370; echo @@status \$?"
  keys Enter
  wait_row 6 "Select number:" 60
}
# end_tms370: ESC at the main menu; the program must end with status 0.
end_tms370() {
  keys Escape
  wait_text "@@status 0" 30
}

# vm_serial_begin: a folder and a tmux socket for a serial test's guest, and a clean-up on exit
# of the guest, its two targets ($tpid_s, $tpid_u) and the folder; the guest's paths.
vm_serial_begin() {
  dir=$(mktemp -d)
  sock=$dir/tmux.sock
  trap vm_serial_cleanup EXIT
  vm_paths "$work"
}
vm_serial_cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  [ -n "${tpid_s:-}" ] && kill "$tpid_s" 2>/dev/null || true
  [ -n "${tpid_u:-}" ] && kill "$tpid_u" 2>/dev/null || true
  rm -rf "$dir"
}
