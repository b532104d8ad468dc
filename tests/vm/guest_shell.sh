#!/bin/busybox sh
# The guest's init for the serial-driver test: the USB serial modules loaded, an interactive
# shell on the console (the second serial port) for running tms370, and on the fourth serial
# port an agent that runs the host's commands one line at a time and ends each answer with
# "@@END status".
/bin/busybox --install -s /bin
export PATH=/bin TERM=linux
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts  # for tms370-bench, which runs tms370 in a pseudo-terminal
for m in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
  insmod /modules/$m.ko || echo "guest: insmod $m failed"
done
cd /work
stty -F /dev/ttyS3 raw -echo
(
  while read -r cmd; do
    eval "$cmd" 2>&1
    echo "@@END $?"
  done
) < /dev/ttyS3 > /dev/ttyS3 2>&1 &
export PS1='guest$ '
exec setsid cttyhack sh -i < /dev/ttyS1 > /dev/ttyS1 2>&1
