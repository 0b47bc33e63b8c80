#!/usr/bin/env bash
# Set-up, build and every test, from a fresh machine: scripts/test.sh [ctest args...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Both trees: the 32-bit one (build/) and the 64-bit one (build64/), whose
# filter reaches the vendor library through ZeltVendorHost.exe. The 64-bit
# tree is built first: the 32-bit tree's installer carries its files. The
# 64-bit tests run even when 32-bit ones failed; the status is the worse of both.
cmake --preset wine64 >/dev/null
cmake --build --preset wine64
cmake --preset wine -DZELT_BIN64_DIR="$PWD/build64/bin" >/dev/null
cmake --build --preset wine
status=0
for preset in wine wine64; do
  ctest --preset "$preset" "$@" || status=1
done
exit $status
