#!/usr/bin/env bash
# Installs what the build and the tests need, and only what is missing.
# Safe to run again: with everything present it changes nothing.
set -euo pipefail

PACKAGES=(wine wine32:i386 wine64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  mingw-w64-tools cmake ninja-build googletest clang-format nsis ffmpeg sox time xvfb
  xdotool x11-apps imagemagick)
# ffmpeg, sox, time: zeltdec's tests and memory bench; xvfb (and ffmpeg): the
# property page's test and its screenshot; xvfb, xdotool, x11-apps (xwd),
# imagemagick: the installer pages test, clicking and screenshots
PACKAGES+=("$@")   # callers may ask for more (the demo wants sox)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
[ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  SUDO=(sudo)
else
  echo "setup: these packages are missing: ${missing[*]}" >&2
  [ $need_i386 -eq 1 ] && echo "setup: and the i386 architecture is not enabled (dpkg --add-architecture i386)" >&2
  echo "setup: run this script as root or with sudo rights, or install them yourself" >&2
  exit 1
fi

[ $need_i386 -eq 1 ] && "${SUDO[@]}" dpkg --add-architecture i386
echo "setup: installing ${missing[*]}" >&2
"${SUDO[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -q "${missing[@]}"
