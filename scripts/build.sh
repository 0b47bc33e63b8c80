#!/usr/bin/env bash
# Set-up and both builds: scripts/build.sh [cmake --build args for the 32-bit tree...]
# The 64-bit tree (build64/) is built first: the 32-bit tree's installer
# carries its files (ZELT_BIN64_DIR), so that the package holds both filters.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset wine64 >/dev/null
cmake --build --preset wine64
cmake --preset wine -DZELT_BIN64_DIR="$PWD/build64/bin" >/dev/null
cmake --build --preset wine "$@"
