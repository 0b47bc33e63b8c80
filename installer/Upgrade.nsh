; An installed version (the uninstall entry's folder and version): the same or
; an older one is removed first (by its own uninstaller where that is safe),
; so that its filter is unregistered before this version's files replace it.
; Its folder stays the default, and its library choice the default for a run
; that names none.

Var OldDir
Var OldVersion
Var OldView ; the registry view of its uninstall entry
Var DefaultDir ; the folder when neither /D= nor an installed version says

; An installation of both builds has its entry in the 64-bit view, one of the
; 32-bit build alone in the 32-bit view.
Function FindInstalled
  ${If} $bBoth = 1
    SetRegView 64
    StrCpy $OldView 64
    ReadRegStr $OldDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $OldDir == ""
    SetRegView 32
    StrCpy $OldView 32
    ReadRegStr $OldDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ReadRegStr $OldVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "TestDecoder"
  SetRegView default
  ${If} $OldDir == ""
    Return
  ${EndIf}
  ${VersionCompare} $OldVersion ${VERSION} $0
  ${If} $0 = 1
    ${Refuse} "version $OldVersion, newer than this one, is installed in $OldDir: uninstall it first"
  ${EndIf}
  ${Log} "installed: version $OldVersion in $OldDir"
  ; /D= (or the folder page) may still choose another folder.
  ${If} $INSTDIR == $DefaultDir
    StrCpy $INSTDIR $OldDir
  ${EndIf}
  ${If} $VendorLibrary == ""
  ${AndIfNot} ${SectionIsSelected} ${SecTestDecoder}
    ${If} $1 = 1
      !insertmacro SelectSection ${SecTestDecoder}
    ${ElseIf} ${FileExists} "$OldDir\VendorDecoder.dll"
      StrCpy $VendorLibrary "$OldDir\VendorDecoder.dll"
    ${ElseIf} ${FileExists} "$OldDir\x86\VendorDecoder.dll"
      StrCpy $VendorLibrary "$OldDir\x86\VendorDecoder.dll"
    ${EndIf}
  ${EndIf}
FunctionEnd

; Runs in the first section. Inside Program Files, where only administrators
; can have written, the old uninstaller runs in place (_?=), waited for.
; Elsewhere (an earlier version set no ACL there) any user may have replaced
; uninstall.exe or the filter with code of their own, which this elevated
; process would run: nothing of that folder is run or loaded, the old
; version is removed by its keys and files instead.
Function RemoveInstalled
  ${If} $OldDir == ""
    Return
  ${EndIf}
  Push $OldDir
  Call InProgramFiles
  Pop $0
  ${If} $0 = 0
    Call RemoveInstalledByData
    Return
  ${EndIf}
  ${IfNot} ${FileExists} "$OldDir\uninstall.exe"
    ${Log} "the uninstaller of version $OldVersion is missing: unregistering its filters"
    ; Either layout: the keys go by class id whatever the file's folder.
    !insertmacro ZeltUnregisterFilter 32 $OldDir
    !insertmacro ZeltUnregisterFilter 32 "$OldDir\x86"
    ${If} $bBoth = 1
      !insertmacro ZeltUnregisterFilter 64 "$OldDir\x64"
    ${EndIf}
    Call DeleteInstalledEntry
    Return
  ${EndIf}
  ${Log} "removing version $OldVersion from $OldDir first"
  ClearErrors
  ExecWait '"$OldDir\uninstall.exe" /S /LOG="$LogFile" _?=$OldDir' $0
  ${If} ${Errors}
  ${OrIf} $0 <> 0
    ${Fail} "the uninstaller of version $OldVersion in $OldDir failed (exit code $0): this version was not installed"
  ${EndIf}
  Delete "$OldDir\uninstall.exe"
  RMDir "$OldDir"
FunctionEnd

Function DeleteInstalledEntry
  ${If} $OldView = 64
    SetRegView 64
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  SetRegView default
FunctionEnd

; The keys registration wrote, by class id in each view, and the files an
; installation holds, in either layout; a user's own files stay.
Function RemoveInstalledByData
  ${Log} "$OldDir is outside Program Files: removing version $OldVersion by its keys and files, running none of its code"
  SetRegView 32
  !insertmacro ZeltDeleteFilterKeys
  ${If} ${RunningX64}
    SetRegView 64
    !insertmacro ZeltDeleteFilterKeys
  ${EndIf}
  SetRegView default
  ${Log} "deleted the keys of its filters"
  Push $INSTDIR
  StrCpy $INSTDIR $OldDir
  StrCpy $Dir32 $OldDir
  StrCpy $Dir64 "$OldDir\x64"
  Call RemoveFiles
  StrCpy $Dir32 "$OldDir\x86"
  Call RemoveFiles
  Pop $INSTDIR
  ${Log} "deleted its files from $OldDir"
  ; The folder went with its last file: made anew with its ACL.
  ${If} $OldDir == $INSTDIR
    Call SecureFolder
  ${EndIf}
  Call DeleteInstalledEntry
FunctionEnd
