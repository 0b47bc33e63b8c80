#!/usr/bin/env bash
# Set-up, both builds, then the installer and the zip (CPack, NSIS generator):
#   build/package/ZeltAudioDecodeFilter-<version>-setup.exe and -<version>.zip
# The 64-bit tree (build64/) is built first and its bin folder given to the
# 32-bit tree (ZELT_BIN64_DIR), so that the package carries both filters.
# The build makes them too (target "installer"); this names what it made.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset wine64 >/dev/null
cmake --build --preset wine64
cmake --preset wine -DZELT_BIN64_DIR="$PWD/build64/bin" >/dev/null
cmake --build --preset wine --target installer
for f in build/package/*-setup.exe build/package/*.zip; do
  echo "package: $f ($(stat -c %s "$f") bytes)"
done
