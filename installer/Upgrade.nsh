; An installed version (the uninstall entry's folder and version): the same or
; an older one is removed first, by its own uninstaller, so that its filter is
; unregistered before this version's files replace it. Its folder stays the
; default, and its library choice the default for a run that names none.

Var OldDir
Var OldVersion

Function FindInstalled
  ReadRegStr $OldDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $OldVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $OldDir == ""
    Return
  ${EndIf}
  ${VersionCompare} $OldVersion ${VERSION} $0
  ${If} $0 = 1
    ${Refuse} "version $OldVersion, newer than this one, is installed in $OldDir: uninstall it first"
  ${EndIf}
  ${Log} "installed: version $OldVersion in $OldDir"
  ; /D= (or the folder page) may still choose another folder.
  ${If} $INSTDIR == "${DEFAULT_INSTDIR}"
    StrCpy $INSTDIR $OldDir
  ${EndIf}
  ${If} $VendorLibrary == ""
  ${AndIfNot} ${SectionIsSelected} ${SecTestDecoder}
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "TestDecoder"
    ${If} $0 = 1
      !insertmacro SelectSection ${SecTestDecoder}
    ${ElseIf} ${FileExists} "$OldDir\VendorDecoder.dll"
      StrCpy $VendorLibrary "$OldDir\VendorDecoder.dll"
    ${EndIf}
  ${EndIf}
FunctionEnd

; Runs in the first section: the old uninstaller in place (_?=), waited for.
Function RemoveInstalled
  ${If} $OldDir == ""
    Return
  ${EndIf}
  ${IfNot} ${FileExists} "$OldDir\uninstall.exe"
    ${Log} "the uninstaller of version $OldVersion is missing: unregistering $OldDir\${FILTER_DLL}"
    !insertmacro ZeltUnregisterFilter $OldDir
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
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
