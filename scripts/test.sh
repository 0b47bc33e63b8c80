#!/usr/bin/env bash
# Set-up, build and every test, from a fresh machine: scripts/test.sh [ctest args...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset wine >/dev/null
cmake --build --preset wine
ctest --preset wine "$@"
