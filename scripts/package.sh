#!/usr/bin/env bash
# Set-up, both builds, then the installer and the zip (CPack, NSIS generator):
#   build/package/ZeltAudioDecodeFilter-<version>-setup.exe and -<version>.zip
# The build makes them too (target "installer"); this names what it made.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh --target installer
for f in build/package/*-setup.exe build/package/*.zip; do
  echo "package: $f ($(stat -c %s "$f") bytes)"
done
