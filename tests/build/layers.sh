#!/usr/bin/env bash
# The build refuses an include that runs up a layer or across the seams: each probe must fail
# to compile, and fail on the include it was written to try, not on anything before it.
# Usage: layers.sh BUILD_DIR
set -uo pipefail
build=$1
probe() {  # probe TARGET HEADER
  local out
  if out=$(cmake --build "$build" --target "$1" 2>&1); then
    echo "layers: $1 built, but it includes $2 from a layer that may not see it" >&2
    return 1
  fi
  if ! grep -q "$2: No such file or directory" <<< "$out"; then
    echo "layers: $1 failed for another reason than $2:" >&2
    echo "$out" | tail -20 >&2
    return 1
  fi
  echo "layers: $1 refused: $2 is out of its reach"
}
probe layer_probe_link image/image.h && probe layer_probe_ports console/console.h
