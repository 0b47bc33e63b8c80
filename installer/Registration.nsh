; The filter registers itself: its DllRegisterServer (as regsvr32 does)
; writes the class key and both filter-mapper entries, in the registry view of
; its own bitness. The 32-bit filter is registered in this (32-bit) process by
; RegDLL; the 64-bit one cannot be loaded here and is handed to the 64-bit
; regsvr32 (System32 with file-system redirection off).

!define FILTER_DLL "ZeltAudioDecodeFilter.dll"
!define FILTER_CLSID "{42EAC2C1-B384-460D-90BA-1E6BC7DCFAE5}"
; Where the mapper keeps the filter's two entries: the default category
; (CLSID_LegacyAmFilterCategory) and CLSID_AVIDec under the module's own
; instance name.
!define DEFAULT_CATEGORY_ENTRY "CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\${FILTER_CLSID}"
!define AVIDEC_ENTRY "CLSID\{CF49D4E0-1115-11CE-B03A-0020AF0BA770}\Instance\CLSID_ZeltAudioDecoder"

; The keys DllUnregisterServer should have removed, in the current view, where
; registration wrote them: the machine's classes. HKCR would reach a copy of
; them among the user's own classes first, which is not ours to delete.
!define MACHINE_CLASSES "Software\Classes"
!macro ZeltDeleteFilterKeys
  DeleteRegKey HKLM "${MACHINE_CLASSES}\CLSID\${FILTER_CLSID}"
  DeleteRegKey HKLM "${MACHINE_CLASSES}\${DEFAULT_CATEGORY_ENTRY}"
  DeleteRegKey HKLM "${MACHINE_CLASSES}\${AVIDEC_ENTRY}"
  DeleteRegKey HKLM "${MACHINE_CLASSES}\Filter\${FILTER_CLSID}" ; the older mapper's entry, had it been used
!macroend

; The 64-bit regsvr32 on the filter in dir, with options; sets the error flag
; when it cannot be started or fails.
!macro ZeltRegsvr64 options dir
  Push $0
  ${DisableX64FSRedirection}
  ClearErrors
  ExecWait '"$SYSDIR\regsvr32.exe" /s ${options} "${dir}\${FILTER_DLL}"' $0
  ${EnableX64FSRedirection}
  IntCmp $0 0 +2
  SetErrors
  Pop $0
!macroend

; Sets the error flag when DllRegisterServer cannot be called or fails.
; bits: 32 or 64, the filter's bitness.
!macro ZeltRegisterFilter bits dir
  ClearErrors
  !if ${bits} == 64
    !insertmacro ZeltRegsvr64 "" "${dir}"
  !else
    RegDLL "${dir}\${FILTER_DLL}"
  !endif
!macroend

; DllUnregisterServer, then the keys it should have removed, so that none is
; left when it failed (or its vendor library has gone and the DLL does not
; load). Sets the error flag when DllUnregisterServer failed.
!macro ZeltUnregisterFilter bits dir
  ClearErrors
  !if ${bits} == 64
    !insertmacro ZeltRegsvr64 /u "${dir}"
  !else
    UnRegDLL "${dir}\${FILTER_DLL}"
  !endif
  Push $0
  StrCpy $0 0
  IfErrors 0 +2
  StrCpy $0 1
  SetRegView ${bits}
  !insertmacro ZeltDeleteFilterKeys
  SetRegView lastused
  ClearErrors
  IntCmp $0 0 +2
  SetErrors
  Pop $0
!macroend
