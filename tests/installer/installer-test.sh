#!/usr/bin/env bash
# The installer run silently, as a deployment tool runs it, in one fresh
# Wine prefix per scenario:
#   lifecycle  install with the test decoder into a chosen folder, decode
#              through the installed, registered filter, reinstall over it,
#              uninstall: files and keys gone
#   refusals   each way an install is refused or fails leaves nothing behind;
#              then an install with a library named by /VENDORLIB
#   switches   /VENDORLIB, /TESTDECODER and /LOG whole-quoted and with quoted
#              values; /LOG into missing folders, or one that cannot be made
#   both       (a package of both builds, in a 64-bit prefix) install with the
#              test decoder: the 32-bit filter in x86\ and the 64-bit one with
#              its host in x64\, each registered in its own view and decoding
#              for programs of its bitness; uninstall: both gone
# Run by tests/module/fresh-prefix-run --host installer-test.sh SCENARIO, which
# gives ZELT_WINEPREFIX and ZELT_WINE_RUN; CTest gives ZELT_BUILD_DIR and
# ZELT_SETUP_EXE.
set -uo pipefail
. "$(dirname "$(realpath "$0")")/../support/shell-test.sh"
scenario=$1
build=$ZELT_BUILD_DIR
work=$(mktemp -d "$build/tests/installer/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/logs dir"

CLSID='{42EAC2C1-B384-460D-90BA-1E6BC7DCFAE5}'
CLASS_KEY="HKCR\\CLSID\\$CLSID"
DEFAULT_ENTRY="HKCR\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\$CLSID"
AVIDEC_ENTRY='HKCR\CLSID\{CF49D4E0-1115-11CE-B03A-0020AF0BA770}\Instance\CLSID_ZeltAudioDecoder'
# The decoder MFT: its class key and its entry among Media Foundation's transforms.
MFT_CLSID='6F2B3C1E-58D4-4A7B-9E61-2C8D4B7A0F93'
MFT_CLASS_KEY="HKCR\\CLSID\\{$MFT_CLSID}"
MFT_KEY="HKCR\\MediaFoundation\\Transforms\\$MFT_CLSID"
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZeltAudioDecodeFilter'
FILES=(ZeltAudioDecodeFilter.dll VendorDecoder.dll zeltdec.exe README.md LICENSE.txt uninstall.exe)

winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
unixpath() { printf '%s/drive_c/%s' "$ZELT_WINEPREFIX" "$(printf '%s' "${1#C:\\}" | tr '\\' /)"; }
setup=$(winpath "$ZELT_SETUP_EXE")

# win CMDLINE: one Windows command line as typed at a prompt (a batch file
# keeps its quotes and spaces), bounded; prints the exit code. Output in
# $work/out.txt.
win() {
  printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "$1" >"$work/run.bat"
  timeout 180 "$ZELT_WINE_RUN" cmd /c "$(winpath "$work/run.bat")" >"$work/out.txt" 2>&1
  echo $?
}
# The uninstaller finishes in a copy of itself that it starts: wait for the
# prefix's processes to end.
settle() { WINEPREFIX=$ZELT_WINEPREFIX timeout 60 wineserver -w; }
log_of() { printf '%s' "$work/logs dir/$1.log"; }
log_text() { tr -d '\r' <"$(log_of "$1")" 2>/dev/null; }

# The registry view reg reads (/reg:32 or /reg:64 in a 64-bit prefix).
reg_view=()
reg_exists() { "$ZELT_WINE_RUN" reg query "$1" "${reg_view[@]}" >/dev/null 2>&1; }
# reg_value KEY NAME ("(Default)" for the default value)
reg_value() {
  local opt=(/v "$2")
  [ "$2" = "(Default)" ] && opt=(/ve)
  "$ZELT_WINE_RUN" reg query "$1" "${opt[@]}" "${reg_view[@]}" 2>/dev/null | tr -d '\r' |
    awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
# The keys of HKEY_LOCAL_MACHINE, one a line, sorted.
registry_keys() {
  "$ZELT_WINE_RUN" reg export HKLM "$(winpath "$work/hklm.reg")" /y "${reg_view[@]}" >/dev/null 2>&1
  iconv -f UTF-16 -t UTF-8 "$work/hklm.reg" | tr -d '\r' | grep '^\[' | sort
}
# Keys that are new since $keys_before and name the filter, its MFT or the product.
our_new_keys() {
  comm -13 <(printf '%s\n' "$keys_before") <(registry_keys) |
    grep -i -e "$CLSID" -e "$MFT_CLSID" -e zelt
}

expect_nothing_installed() {
  local dir=$1 what=$2
  [ ! -e "$(unixpath "$dir")" ] || fail "$what: $dir exists: $(ls "$(unixpath "$dir")")"
  for key in "$CLASS_KEY" "$DEFAULT_ENTRY" "$AVIDEC_ENTRY" "$MFT_CLASS_KEY" "$MFT_KEY" \
    "$UNINSTALL_KEY"; do
    ! reg_exists "$key" || fail "$what: $key exists"
  done
}

# The class key and both mapper entries name the filter in dir.
expect_class_in() {
  local dir=$1 what=$2
  expect_eq "$(reg_value "$CLASS_KEY\\InprocServer32" "(Default)")" "$dir\\ZeltAudioDecodeFilter.dll" \
    "$what: server path"
  expect_eq "$(reg_value "$CLASS_KEY\\InprocServer32" ThreadingModel)" Both "$what: threading model"
  expect_eq "$(reg_value "$DEFAULT_ENTRY" FriendlyName)" ZeltAudioDecoder "$what: default-category entry"
  expect_eq "$(reg_value "$AVIDEC_ENTRY" FriendlyName)" ZeltAudioDecoder "$what: CLSID_AVIDec entry"
  expect_eq "$(reg_value "$MFT_CLASS_KEY\\InprocServer32" "(Default)")" \
    "$dir\\ZeltAudioDecodeFilter.dll" "$what: MFT server path"
  reg_exists "$MFT_KEY" || fail "$what: the MFT is not among Media Foundation's transforms"
}

# expect_files DIR WHAT FILE...
expect_files() {
  local dir=$1 what=$2 f
  shift 2
  for f in "$@"; do
    [ -f "$(unixpath "$dir")/$f" ] || fail "$what: $dir\\$f missing"
  done
}

expect_registered_in() {
  expect_class_in "$1" "$2"
  expect_files "$1" "$2" "${FILES[@]}"
}

# The installed zeltdec finds the filter registered, with both mapper entries.
expect_info_registered() {
  expect_match "$("$ZELT_WINE_RUN" "$1\\zeltdec.exe" info 2>&1 | tr -d '\r')" \
    "registered: +yes, ${1//\\/\\\\}\\\\ZeltAudioDecodeFilter\\.dll.*merit: +0x00400000 \\(DirectShow Filters\\), 0x00800000 \\(category CLSID_AVIDec\\)" \
    "$2: info"
}

# A stream decoded by the installed zeltdec through the registered filter
# equals the G.711 mu-law expansion of its codes, computed here.
expect_decodes_through() {
  local dir=$1 n=8000
  vendor_file "$work/in.vnd" $n
  expect_eq "$(win "\"$dir\\zeltdec.exe\" decode $(winpath "$work/in.vnd") $(winpath "$work/out.wav")")" 0 \
    "decode: exit ($(cat "$work/out.txt"))"
  expect_match "$(cat "$work/out.txt")" '\(registered filter\)' "decode: found by intelligent connect"
  local want got
  want=$(tail -c +47 "$work/in.vnd" | head -c $n | od -An -tu1 -v | awk '{
    for (i = 1; i <= NF; i++) {
      u = 255 - $i; e = int(u / 16) % 8; s = (((u % 16) * 8 + 132) * 2 ^ e) - 132
      print (u >= 128 ? -s : s)
    } }')
  got=$(tail -c +45 "$work/out.wav" | od -An -td2 -v | xargs -n 1)
  [ "$got" = "$want" ] || fail "decode: the PCM is not the expansion of the codes"
}

lifecycle() {
  local dir='C:\Program Files\Zelt Test' udir
  udir=$(unixpath "$dir")
  keys_before=$(registry_keys)
  mkdir -p "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "${ZELT_SETUP_EXE%-setup.exe}.zip") || fail "the zip does not unpack"

  # Install with the test decoder into a folder of our choice.
  expect_eq "$(win "$setup /S /TESTDECODER /LOG=\"$(winpath "$(log_of install)")\" /D=$dir")" 0 \
    "install: exit"
  expect_registered_in "$dir" install
  local zipdir=("$work"/zip/*)
  for f in ZeltAudioDecodeFilter.dll zeltdec.exe README.md LICENSE.txt TestDecoder/VendorDecoder.dll; do
    cmp -s "${zipdir[0]}/$f" "$udir/$(basename "$f")" || fail "install: $f is not the zip's"
  done
  expect_match "$("$ZELT_WINE_RUN" "$dir\\zeltdec.exe" info 2>&1 | tr -d '\r')" \
    'merit: +0x00400000 \(DirectShow Filters\), 0x00800000 \(category CLSID_AVIDec\)' "install: info"
  expect_decodes_through "$dir"
  expect_match "$(log_text install)" "installed ZeltAudioDecodeFilter 1\\.0\\.0\\.1 in C:\\\\Program Files\\\\Zelt Test" \
    "install: log"

  # The entry in the list of installed programs.
  local name want
  while read -r name want; do
    expect_eq "$(reg_value "$UNINSTALL_KEY" "$name")" "$want" "uninstall entry: $name"
  done <<EOF
DisplayName ZeltAudioDecodeFilter
DisplayVersion 1.0.0.1
Publisher Zelt
InstallLocation $dir
UninstallString "$dir\\uninstall.exe"
QuietUninstallString "$dir\\uninstall.exe" /S
NoModify 0x1
NoRepair 0x1
EOF

  # Reinstall over it, naming neither folder nor library: the same folder and
  # the test decoder again; the old filter unregistered first (its class key,
  # marked here, is made anew); a file of the user's in the folder kept.
  "$ZELT_WINE_RUN" reg add "$CLASS_KEY" /v Marker /d old /f >/dev/null 2>&1
  echo notes >"$udir/notes.txt"
  expect_eq "$(win "$setup /S /LOG=\"$(winpath "$(log_of reinstall)")\"")" 0 "reinstall: exit"
  expect_registered_in "$dir" reinstall
  expect_eq "$(reg_value "$CLASS_KEY" Marker)" "" "reinstall: the old class key was removed first"
  expect_eq "$(reg_value "$UNINSTALL_KEY" InstallLocation)" "$dir" "reinstall: folder"
  cmp -s "${zipdir[0]}/TestDecoder/VendorDecoder.dll" "$udir/VendorDecoder.dll" ||
    fail "reinstall: the test decoder was not kept"
  [ -f "$udir/notes.txt" ] || fail "reinstall: the user's file was removed"
  rm -f "$udir/notes.txt"
  expect_eq "$(grep -o -e '^removing version 1.0.0.1 from C:.Program Files.Zelt Test first' \
    -e '^unregistered' -e '^registered' "$(log_of reinstall)" | cut -c1-8 | xargs)" \
    "removing unregist register" "reinstall: log order"

  # Uninstall silently: nothing of it is left, and a copy of the class key
  # among the user's own classes is not the uninstaller's to delete.
  local user_key="HKCU\\Software\\Classes\\CLSID\\$CLSID"
  "$ZELT_WINE_RUN" reg add "$user_key" /v Mine /d user /f >/dev/null 2>&1
  expect_eq "$(win "\"$dir\\uninstall.exe\" /S /LOG=\"$(winpath "$(log_of uninstall)")\"")" 0 "uninstall: exit"
  settle
  expect_eq "$(reg_value "$user_key" Mine)" user "uninstall: the user's own class key"
  "$ZELT_WINE_RUN" reg delete "$user_key" /f >/dev/null 2>&1
  expect_nothing_installed "$dir" uninstall
  expect_eq "$(our_new_keys)" "" "uninstall: keys left behind"
  expect_match "$("$ZELT_WINE_RUN" "$build/bin/zeltdec.exe" info 2>&1 | tr -d '\r')" 'registered: +no' \
    "uninstall: the class is still found"
  expect_match "$(log_text uninstall)" "uninstalled ZeltAudioDecodeFilter 1\\.0\\.0\\.1" "uninstall: log"
}

refusals() {
  local dir='C:\Program Files\ZeltAudioDecodeFilter'
  keys_before=$(registry_keys)
  local fixtures=$build/bin/fixtures
  printf 'not a DLL\n' >"$work/text.dll"
  local name args rc reason
  # name | arguments after /S | exit code | what the log says
  while IFS='|' read -r name args rc reason; do
    local log
    log=$(log_of "$name")
    if [ "$name" = no-admin-rights ]; then
      expect_eq "$(win "$(winpath "$build/bin/run_limited.exe") $setup /S $args /LOG=\"$(winpath "$log")\"")" \
        "$rc" "$name: exit"
    else
      expect_eq "$(win "$setup /S $args /LOG=\"$(winpath "$log")\"")" "$rc" "$name: exit"
    fi
    expect_match "$(log_text "$name")" "$reason" "$name: log"
    expect_nothing_installed "$dir" "$name"
  done <<EOF
no-library||2|refused: no vendor library: name the vendor's VendorDecoder.dll \(/VENDORLIB=<file>\)
missing-file|/VENDORLIB=$(winpath "$work/none.dll")|2|none\.dll: no such file
not-a-dll|/VENDORLIB=$(winpath "$work/text.dll")|2|text\.dll is not a 32-bit DLL
lacks-functions|/VENDORLIB=$(winpath "$fixtures/partial/VendorDecoder.dll")|2|is not the vendor library: it does not export VD_SetStreamOpenMode VD_Stop$
both-options|/TESTDECODER /VENDORLIB=$(winpath "$build/bin/VendorDecoder.dll")|2|/VENDORLIB and /TESTDECODER exclude each other
no-admin-rights|/TESTDECODER|2|refused: administrator rights are needed
registration-fails|/VENDORLIB=$(winpath "$fixtures/refusing/VendorDecoder.dll")|3|failed: DllRegisterServer of .* failed
EOF
  expect_eq "$(our_new_keys)" "" "refusals: keys left behind"

  # A folder outside Program Files gets the ACL of Program Files before
  # anything is copied into it: a standard user cannot put a file there.
  local own='C:\Filters\Zelt'
  expect_eq "$(win "$setup /S /TESTDECODER /LOG=\"$(winpath "$(log_of own-folder)")\" /D=$own")" 0 \
    "own folder: exit"
  expect_registered_in "$own" "own folder"
  expect_match "$(log_text own-folder)" \
    "C:.Filters.Zelt is outside Program Files: it has the ACL of Program Files" "own folder: log"
  local written
  written=$(win "$(winpath "$build/bin/run_limited.exe") cmd /c \"echo x> $own\\planted.txt\"")
  if [ -f "$(unixpath "$own")/planted.txt" ] && [ "$written" = 0 ]; then
    echo "NOTE: Wine keeps no file ACLs: a standard user's write into $own is not refused here"
  else
    [ ! -f "$(unixpath "$own")/planted.txt" ] || fail "own folder: a standard user wrote into it"
  fi
  rm -f "$(unixpath "$own")/planted.txt"
  expect_eq "$(win "\"$own\\uninstall.exe\" /S _?=$own")" 0 "own folder: uninstall"
  rm -rf "$(unixpath "$own")"

  # The library named by /VENDORLIB is what gets installed beside the filter.
  local lib=$build/bin/VendorDecoder.dll
  expect_eq "$(win "$setup /S /VENDORLIB=$(winpath "$lib") /LOG=\"$(winpath "$(log_of vendorlib)")\"")" 0 \
    "vendorlib: exit"
  expect_registered_in "$dir" vendorlib
  cmp -s "$lib" "$(unixpath "$dir")/VendorDecoder.dll" || fail "vendorlib: not the named file"
  expect_eq "$(reg_value "$UNINSTALL_KEY" TestDecoder)" 0x0 "vendorlib: TestDecoder"
}

# Switches as deployment tools quote them: each whole-quoted and with a
# quoted value; /LOG into folders that do not exist yet (made), or below a
# file (the log goes to %TEMP% and says so).
switches() {
  local dir='C:\Program Files\ZeltAudioDecodeFilter' libdir="$work/My Vendor Lib" temp
  mkdir -p "$libdir"
  cp "$build/bin/VendorDecoder.dll" "$libdir/"
  local lib none
  lib=$(winpath "$libdir/VendorDecoder.dll")
  none=$(winpath "$libdir/none.dll")
  temp=$("$ZELT_WINE_RUN" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
  printf 'a file\n' >"$work/file"
  local name args rc log reason
  # name | arguments after /S | exit code | the log | what it says
  while IFS='|' read -r name args rc log reason; do
    expect_eq "$(win "$setup /S $args")" "$rc" "$name: exit"
    expect_match "$(tr -d '\r' <"$log" 2>/dev/null | tr '\n' ' ')" "$reason" "$name: log"
    [ "$rc" = 0 ] || expect_nothing_installed "$dir" "$name"
  done <<EOF
whole-quoted-refused|"/VENDORLIB=$none" "/LOG=$(winpath "$work/new logs/a")\\r.log"|2|$work/new logs/a/r.log|refused: .*My Vendor Lib.none\.dll: no such file
value-quoted-refused|/VENDORLIB="$none" /LOG="$(winpath "$work/new logs/b")\\r.log"|2|$work/new logs/b/r.log|refused: .*My Vendor Lib.none\.dll: no such file
log-below-a-file|/VENDORLIB="$none" /LOG="$(winpath "$work/file")\\r.log"|2|$(unixpath "$temp")/ZeltAudioDecodeFilter-setup.log|cannot write the log .*file.r\.log.*: logging to .*ZeltAudioDecodeFilter-setup\.log.*refused: .*none\.dll: no such file
whole-quoted|"/VENDORLIB=$lib" "/LOG=$(winpath "$work/new logs/c")\\i.log"|0|$work/new logs/c/i.log|vendor library: .*My Vendor Lib.VendorDecoder\.dll.*installed ZeltAudioDecodeFilter
value-quoted|/VENDORLIB="$lib" /LOG="$(winpath "$work/new logs/d")\\i.log"|0|$work/new logs/d/i.log|vendor library: .*My Vendor Lib.VendorDecoder\.dll.*installed ZeltAudioDecodeFilter
whole-quoted-test-decoder|"/TESTDECODER" "/LOG=$(winpath "$work/new logs/e")\\i.log"|0|$work/new logs/e/i.log|the test decoder for G\.711 streams.*installed ZeltAudioDecodeFilter
EOF
  expect_registered_in "$dir" "quoted switches"
}

both() {
  local dir='C:\Program Files\ZeltAudioDecodeFilter' udir
  udir=$(unixpath "$dir")
  reg_view=(/reg:64) # the whole registry, the 32-bit view under Wow6432Node
  keys_before=$(registry_keys)
  mkdir -p "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "${ZELT_SETUP_EXE%-setup.exe}.zip") || fail "the zip does not unpack"
  local zipdir=("$work"/zip/*)

  # The default folder is under the 64-bit Program Files.
  expect_eq "$(win "$setup /S /TESTDECODER /LOG=\"$(winpath "$(log_of install)")\"")" 0 "install: exit"
  expect_files "$dir" install README.md LICENSE.txt uninstall.exe
  expect_files "$dir\\x86" install ZeltAudioDecodeFilter.dll VendorDecoder.dll zeltdec.exe
  expect_files "$dir\\x64" install ZeltAudioDecodeFilter.dll ZeltVendorHost.exe VendorDecoder.dll zeltdec.exe
  local f
  for f in ZeltAudioDecodeFilter.dll zeltdec.exe; do
    cmp -s "${zipdir[0]}/$f" "$udir/x86/$f" || fail "install: x86\\$f is not the zip's 32-bit one"
  done
  for f in ZeltAudioDecodeFilter.dll ZeltVendorHost.exe zeltdec.exe; do
    cmp -s "${zipdir[0]}/x64/$f" "$udir/x64/$f" || fail "install: x64\\$f is not the zip's"
  done
  for f in x86 x64; do
    cmp -s "${zipdir[0]}/TestDecoder/VendorDecoder.dll" "$udir/$f/VendorDecoder.dll" ||
      fail "install: $f\\VendorDecoder.dll is not the test decoder"
  done
  expect_eq "$(od -An -tx1 -j $(($(od -An -tu4 -j 60 -N 4 "$udir/x64/ZeltAudioDecodeFilter.dll") + 4)) \
    -N 2 "$udir/x64/ZeltAudioDecodeFilter.dll" | xargs)" "64 86" "install: x64 filter machine (AMD64)"

  # Each filter in the view of its bitness, found by programs of that bitness.
  reg_view=(/reg:32)
  expect_class_in "$dir\\x86" "install, 32-bit view"
  reg_view=(/reg:64)
  expect_class_in "$dir\\x64" "install, 64-bit view"
  expect_info_registered "$dir\\x86" "install, 32-bit zeltdec"
  expect_info_registered "$dir\\x64" "install, 64-bit zeltdec"
  expect_decodes_through "$dir\\x86"
  expect_decodes_through "$dir\\x64"

  # The uninstall entry is in the 64-bit view only.
  expect_eq "$(reg_value "$UNINSTALL_KEY" InstallLocation)" "$dir" "uninstall entry: 64-bit view"
  reg_view=(/reg:32)
  ! reg_exists "$UNINSTALL_KEY" || fail "uninstall entry: also in the 32-bit view"

  expect_eq "$(win "\"$dir\\uninstall.exe\" /S /LOG=\"$(winpath "$(log_of uninstall)")\"")" 0 "uninstall: exit"
  settle
  expect_eq "$(grep -c '^unregistered C:.Program Files.ZeltAudioDecodeFilter.x[86][64].ZeltAudioDecodeFilter.dll' \
    "$(log_of uninstall)")" 2 "uninstall: log ($(log_text uninstall))"
  local view
  for view in 32 64; do
    reg_view=(/reg:$view)
    expect_nothing_installed "$dir" "uninstall, $view-bit view"
  done
  expect_eq "$(our_new_keys)" "" "uninstall: keys left behind"
  for f in zeltdec.exe x64/zeltdec.exe; do
    expect_match "$("$ZELT_WINE_RUN" "$(winpath "${zipdir[0]}/$f")" info 2>&1 | tr -d '\r')" \
      'registered: +no' "uninstall: the class is still found by the zip's $f"
  done
}

"$scenario"
[ $failures -eq 0 ] && echo "installer-test $scenario: all passed"
exit $((failures > 0))
