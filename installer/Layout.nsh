; What goes where. A package of the 32-bit build alone, or any package on
; 32-bit Windows, installs the 32-bit filter in the folder itself. A package
; of both builds on 64-bit Windows installs both, each with its own copy of
; the vendor library: the 32-bit filter and zeltdec in x86\, registered in the
; 32-bit view; the 64-bit filter, its host and the 64-bit zeltdec in x64\,
; registered in the 64-bit view. README, licence and uninstaller stay in the
; folder.

Var bBoth ; 1 when both builds are installed
Var Dir32 ; the 32-bit filter's folder
Var Dir64 ; the 64-bit filter's folder (unused unless $bBoth)

!macro ZeltLayoutFunctions UN
Function ${UN}ChooseLayout
  StrCpy $bBoth 0
  !if ${WITH_X64} = 1
    ${If} ${RunningX64}
      StrCpy $bBoth 1
    ${EndIf}
  !endif
FunctionEnd

; After $INSTDIR is final.
Function ${UN}SetLayout
  StrCpy $Dir32 $INSTDIR
  ${If} $bBoth = 1
    StrCpy $Dir32 "$INSTDIR\x86"
  ${EndIf}
  StrCpy $Dir64 "$INSTDIR\x64"
FunctionEnd

Function ${UN}UnregisterFilters
  !insertmacro ZeltUnregisterFilter 32 $Dir32
  Push $Dir32
  Call ${UN}LogUnregistered
  ${If} $bBoth = 1
    !insertmacro ZeltUnregisterFilter 64 $Dir64
    Push $Dir64
    Call ${UN}LogUnregistered
  ${EndIf}
FunctionEnd

; With the error flag of ZeltUnregisterFilter; the folder on the stack.
Function ${UN}LogUnregistered
  Exch $R0
  ${If} ${Errors}
    ${Log} "DllUnregisterServer of $R0\${FILTER_DLL} failed: its keys were removed directly"
  ${Else}
    ${Log} "unregistered $R0\${FILTER_DLL}"
  ${EndIf}
  Pop $R0
FunctionEnd

; Every file an installation holds; no more.
Function ${UN}RemoveFiles
  Delete "$Dir32\${FILTER_DLL}"
  Delete "$Dir32\VendorDecoder.dll"
  Delete "$Dir32\zeltdec.exe"
  ${If} $bBoth = 1
    Delete "$Dir64\${FILTER_DLL}"
    Delete "$Dir64\VendorDecoder.dll"
    Delete "$Dir64\ZeltVendorHost.exe"
    Delete "$Dir64\zeltdec.exe"
    RMDir $Dir64
  ${EndIf}
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  SetOutPath $TEMP ; a process's current folder cannot be removed
  RMDir $Dir32
  RMDir $INSTDIR
FunctionEnd
!macroend
!insertmacro ZeltLayoutFunctions ""
!insertmacro ZeltLayoutFunctions "un."

; $R0 = "" when both filters registered, else the one that failed.
Function RegisterFilters
  StrCpy $R0 ""
  !insertmacro ZeltRegisterFilter 32 $Dir32
  ${If} ${Errors}
    StrCpy $R0 "$Dir32\${FILTER_DLL}"
    Return
  ${EndIf}
  ${Log} "registered $Dir32\${FILTER_DLL}"
  ${If} $bBoth = 1
    !insertmacro ZeltRegisterFilter 64 $Dir64
    ${If} ${Errors}
      StrCpy $R0 "$Dir64\${FILTER_DLL}"
      Return
    ${EndIf}
    ${Log} "registered $Dir64\${FILTER_DLL}"
  ${EndIf}
FunctionEnd
