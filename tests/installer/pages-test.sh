#!/usr/bin/env bash
# The installer's pages as a person clicks through them, on an X server of
# its own (Xvfb), with xdotool, in one fresh prefix: every page's texts
# (page_check.exe reads them from the installer's window), none cut off by
# its control, and a screenshot of each in $ZELT_PAGES_DIR.
#   vendor route  a first install naming the vendor library on its page (an
#                 empty field first: a message in words)
#   test decoder  an upgrade over it with /TESTDECODER: the welcome page names
#                 the version replaced, and the folder page starts the install
# Run by fresh-prefix-run --host pages-test.sh NAME (32 or 64, the screenshots'
# prefix); CTest gives ZELT_BUILD_DIR, ZELT_SETUP_EXE and ZELT_PAGES_DIR.
set -uo pipefail
. "$(dirname "$(realpath "$0")")/../support/shell-test.sh"
name=$1
build=$ZELT_BUILD_DIR
work=$(mktemp -d "$build/tests/installer/pages.XXXXXX")
shots=$ZELT_PAGES_DIR
mkdir -p "$shots"
rm -f "$shots/$name"-*.png
to_png=$(command -v convert-im6.q16 || command -v convert)

winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
page_check=$(winpath "$build/bin/page_check.exe")
dir='C:\Program Files\ZeltAudioDecodeFilter'
installed() { printf '%s/drive_c/Program Files/ZeltAudioDecodeFilter/%s' "$ZELT_WINEPREFIX" "$1"; }

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

# What the installer shows now, in $work/page.txt (page_check's lines).
look() { timeout 30 "$ZELT_WINE_RUN" "$page_check" show 2>/dev/null | tr -d '\r' >"$work/page.txt"; }
# wait_for TEXT: until a control shows TEXT (60 s at most).
wait_for() {
  local _
  for _ in $(seq 120); do
    look && grep -qF -- "$1" "$work/page.txt" && return 0
    sleep 0.5
  done
  fail "no page shows [$1]; shown: $(cat "$work/page.txt")"
  return 1
}
# The line of the control of that class and id, or of that text (third form).
control() { awk -v c="$1" -v i="$2" '$1 == c && $2 == i { print; exit }' "$work/page.txt"; }
text_of() { control "$1" "$2" | cut -d' ' -f6-; }
click_at() { xdotool mousemove "$1" "$2" click 1; }
# click ID: the installer's button of that id (1 Next, Install, I Agree, Finish).
click() {
  local line
  line=$(control Button "$1")
  [ -n "$line" ] || { fail "no button $1: $(cat "$work/page.txt")"; return; }
  click_at $(echo "$line" | cut -d' ' -f4,5)
}
# page NAME: the screenshot, and no text cut off on it.
page() {
  sleep 0.5 # what a control shows is painted after it is set
  # Each of the installer's windows (a message box is drawn only in its
  # own), side by side.
  local id windows=()
  for id in $(timeout 10 xdotool search --onlyvisible --name '^ZeltAudioDecodeFilter '); do
    xwd -id "$id" -silent | "$to_png" xwd:- "$work/window-$id.png" && windows+=("$work/window-$id.png")
  done
  "$to_png" "${windows[@]}" +append "$shots/$name-$1.png" || fail "$1: no screenshot"
  local clipped
  clipped=$(grep ' CLIPPED ' "$work/page.txt")
  [ -z "$clipped" ] || fail "$1: cut off: $clipped"
}

# Each component's description, shown while the mouse is over its name.
components() {
  local want=$1 got item x y
  got=$(awk '$1 == "item" { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' "$work/page.txt" | xargs -d '\n' printf '%s|')
  expect_eq "$got" "$want" "components: names"
  expect_eq "$(control tree 1032 | cut -d' ' -f3)" fits "components: no horizontal scroll bar"
  local i=0 default="Position your mouse over a component to see its description." seen="" items
  items=$(awk '$1 == "item" { print $2, $4, $5 }' "$work/page.txt")
  while read -r item x y; do
    i=$((i + 1))
    local _ shown="" before=""
    for _ in $(seq 20); do
      # From another item: the description follows the item the mouse enters.
      xdotool mousemove "$x" "$((i == 1 ? y + 16 : y - 16))" && sleep 0.3 && look
      before=$(text_of Static 1043)
      xdotool mousemove "$x" "$y" && sleep 0.2 && xdotool mousemove "$((x + 2))" "$y" && sleep 0.3
      look
      shown=$(text_of Static 1043)
      [ "$shown" != "$default" ] && [ "$shown" != "$before" ] && break
    done
    [ "$shown" != "$default" ] && [ "$shown" != "$before" ] && [[ "$seen" != *"|$shown|"* ]] ||
      fail "components: item $i shows no description of its own: [$shown]"
    seen="$seen|$shown|"
    page "components-$i"
  done <<<"$items"
}

# The first install: the vendor library named on its page.
vendor_route() {
  timeout 300 "$ZELT_WINE_RUN" "$(winpath "$ZELT_SETUP_EXE")" >/dev/null 2>&1 &
  local setup=$!
  wait_for "Welcome to ZeltAudioDecodeFilter 1.0.0.1 Setup" || return
  expect_match "$(text_of Static 1202)" 'ZeltAudioDecoder, a DirectShow filter .* zeltdec, a command-line decoder\..*Nothing of ZeltAudioDecodeFilter is installed yet\.' \
    "welcome: text"
  page welcome
  click 1
  wait_for "License Agreement" && page license
  click 1
  wait_for "Choose Components" || return
  components "$2"
  click 1
  wait_for "Choose Install Location" || return
  expect_eq "$(text_of Button 1)" "&Next >" "folder page: button"
  expect_match "$(text_of Static 1006)" 'Click Next to continue\.$' "folder page: text"
  page folder
  click 1
  wait_for "Vendor decoder library" || return
  expect_eq "$(text_of Button 1)" "&Install" "library page: button"
  page library
  click 1
  wait_for "Name the vendor's VendorDecoder.dll" || return
  local message
  message=$(grep -F "Name the vendor's VendorDecoder.dll" "$work/page.txt")
  [[ "$message" != *"/"* ]] || fail "library page: a switch in the message: $message"
  page library-empty
  click_at $(awk '$1 == "Button" && $6 == "OK" { print $4, $5; exit }' "$work/page.txt")
  timeout 30 "$ZELT_WINE_RUN" "$page_check" settext "$(winpath "$build/bin/VendorDecoder.dll")" ||
    fail "library page: no field"
  look
  click 1
  wait_for "Installation Complete" || return
  page installed
  click 1
  wait_for "Completing ZeltAudioDecodeFilter 1.0.0.1 Setup" && page finish
  click 1
  wait $setup
  expect_eq $? 0 "vendor route: exit"
  [ -f "$(installed "$1/VendorDecoder.dll")" ] && cmp -s "$build/bin/VendorDecoder.dll" "$(installed "$1/VendorDecoder.dll")" ||
    fail "vendor route: the named library is not installed"
}

# An upgrade with the test decoder: the folder page is the last.
test_decoder_route() {
  timeout 300 "$ZELT_WINE_RUN" "$(winpath "$ZELT_SETUP_EXE")" /TESTDECODER >/dev/null 2>&1 &
  local setup=$!
  wait_for "Welcome to ZeltAudioDecodeFilter 1.0.0.1 Setup" || return
  expect_match "$(text_of Static 1202)" "Version 1\\.0\\.0\\.1, installed in ${dir//\\/\\\\}, will be replaced: it is uninstalled first\\." \
    "upgrade welcome: text"
  page upgrade-welcome
  click 1
  wait_for "License Agreement" && click 1
  wait_for "Choose Components" && click 1
  wait_for "Choose Install Location" || return
  expect_eq "$(text_of Button 1)" "&Install" "test decoder folder page: button"
  expect_match "$(text_of Static 1006)" 'Click Install to start the installation\.$' "test decoder folder page: text"
  page upgrade-folder
  click 1
  wait_for "Installation Complete" || return
  page upgrade-installed
  click 1
  wait_for "Completing ZeltAudioDecodeFilter 1.0.0.1 Setup" && click 1
  wait $setup
  expect_eq $? 0 "test decoder route: exit"
}

if [ "$name" = 64 ]; then
  vendor_route x86 "Filter and zeltdec|64-bit filter|Test decoder|"
else
  vendor_route . "Filter and zeltdec|Test decoder|"
fi
test_decoder_route
[ $failures -eq 0 ] && echo "pages-test $name: all passed; screenshots in $shots"
exit $((failures > 0))
