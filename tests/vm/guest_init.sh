#!/bin/busybox sh
# The guest's init: tms370 on the real COM1 ports, its screen on the second serial port (the
# console), and after each run the image file sent out raw on the third serial port.
/bin/busybox --install -s /bin
export PATH=/bin TERM=linux
mount -t devtmpfs dev /dev
mount -t proc proc /proc
stty -F /dev/ttyS2 raw -echo
exec </dev/ttyS1 >/dev/ttyS1 2>&1
cd /work
n=0
while :; do
  n=$((n + 1))
  echo "guest: run $n"
  TMS370_LINE=ports /tms370
  echo "guest: tms370 ended with status $?"
  if [ -f tms370.bin ]; then size=$(wc -c < tms370.bin); else size=-1; fi
  printf '@@FILE %s %s\n' "$n" "$size" > /dev/ttyS2
  [ -f tms370.bin ] && cat tms370.bin > /dev/ttyS2
  echo "guest: again or off?"
  read -r answer
  [ "$answer" = again ] || break
done
poweroff -f
