#!/usr/bin/env bash
# Set-up, build and every test, from a fresh machine: scripts/test.sh [ctest args...]
# Both trees: the 32-bit one (build/) and the 64-bit one (build64/), whose
# filter reaches the vendor library through ZeltVendorHost.exe. The 64-bit
# tests run even when 32-bit ones failed; the status is the worse of both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
status=0
for preset in wine wine64; do
  ctest --preset "$preset" "$@" || status=1
done
exit $status
