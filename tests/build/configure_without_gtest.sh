#!/usr/bin/env bash
# The program alone must build where GoogleTest is not installed: configure the project with
# GoogleTest hidden from CMake and look for the program's target, and for no test target.
# Usage: configure_without_gtest.sh SOURCE_DIR
set -euo pipefail
src=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE > "$dir/configure.log" 2>&1 || {
  cat "$dir/configure.log" >&2
  echo "configure_without_gtest: configuring without GoogleTest failed" >&2
  exit 1
}
targets=$(cmake --build "$dir" --target help)
grep -qw tms370 <<< "$targets" || { echo "configure_without_gtest: no tms370 target" >&2; exit 1; }
! grep -qw tms370_tests <<< "$targets" || { echo "configure_without_gtest: the tests were configured" >&2; exit 1; }
echo "configure_without_gtest: the program configures without GoogleTest, the tests are left out"
