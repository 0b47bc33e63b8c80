; The filter registers itself: RegDLL calls the DLL's DllRegisterServer (as
; regsvr32 does), which writes the class key and both filter-mapper entries.

!define FILTER_DLL "ZeltAudioDecodeFilter.dll"
!define FILTER_CLSID "{42EAC2C1-B384-460D-90BA-1E6BC7DCFAE5}"
; Where the mapper keeps the filter's two entries: the default category
; (CLSID_LegacyAmFilterCategory) and CLSID_AVIDec under the module's own
; instance name.
!define DEFAULT_CATEGORY_ENTRY "CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\${FILTER_CLSID}"
!define AVIDEC_ENTRY "CLSID\{CF49D4E0-1115-11CE-B03A-0020AF0BA770}\Instance\CLSID_ZeltAudioDecoder"

; Sets the error flag when DllRegisterServer cannot be called or fails.
!macro ZeltRegisterFilter dir
  ClearErrors
  RegDLL "${dir}\${FILTER_DLL}"
!macroend

; DllUnregisterServer, then the keys it should have removed, so that none is
; left when it failed (or its vendor library has gone and the DLL does not
; load). Sets the error flag when DllUnregisterServer failed.
!macro ZeltUnregisterFilter dir
  ClearErrors
  UnRegDLL "${dir}\${FILTER_DLL}"
  Push $0
  StrCpy $0 0
  IfErrors 0 +2
  StrCpy $0 1
  DeleteRegKey HKCR "CLSID\${FILTER_CLSID}"
  DeleteRegKey HKCR "${DEFAULT_CATEGORY_ENTRY}"
  DeleteRegKey HKCR "${AVIDEC_ENTRY}"
  DeleteRegKey HKCR "Filter\${FILTER_CLSID}" ; the older mapper's entry, had it been used
  ClearErrors
  IntCmp $0 0 +2
  SetErrors
  Pop $0
!macroend
