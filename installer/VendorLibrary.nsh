; The vendor's VendorDecoder.dll, which the filter DLL imports: without it the
; filter does not load and cannot register. The file the user names is copied
; into the plug-ins folder and that copy is checked and later installed, so
; what is installed is what was checked, even when the user names the copy in
; the folder that an upgrade empties first.

Var VendorLibrary ; the file the user named (/VENDORLIB=, or the page's field)

; Mapped without running its code (DONT_RESOLVE_DLL_REFERENCES, so DllMain is
; not called): a 64-bit DLL or a file that is no DLL does not map.
!define DONT_RESOLVE_DLL_REFERENCES 1

!macro ZeltNeedExport name
  System::Call "kernel32::GetProcAddress(p r0, m '${name}') p .r1"
  ${If} $1 = 0
    StrCpy $R0 "$R0 ${name}"
  ${EndIf}
!macroend

; Checks the staged copy: $R0 = "" when it exports the seven functions the
; filter imports, else why not.
Function CheckStagedLibrary
  Push $0
  Push $1
  StrCpy $R0 ""
  System::Call "kernel32::LoadLibraryExW(w '${STAGED_LIBRARY}', p 0, i ${DONT_RESOLVE_DLL_REFERENCES}) p .r0 ?e"
  Pop $1
  ${If} $0 = 0
    StrCpy $R0 "$VendorLibrary is not a 32-bit DLL (Windows error $1 loading it)"
  ${Else}
    !insertmacro ZeltNeedExport VD_SetDecodeCallback
    !insertmacro ZeltNeedExport VD_SetStreamOpenMode
    !insertmacro ZeltNeedExport VD_OpenStream
    !insertmacro ZeltNeedExport VD_Play
    !insertmacro ZeltNeedExport VD_InputData
    !insertmacro ZeltNeedExport VD_Stop
    !insertmacro ZeltNeedExport VD_CloseStream
    System::Call "kernel32::FreeLibrary(p r0)"
    ${If} $R0 != ""
      StrCpy $R0 "$VendorLibrary is not the vendor library: it does not export$R0"
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; Stages and checks $VendorLibrary: $R0 = "" when it is usable, else why not.
Function StageVendorLibrary
  ${If} $VendorLibrary == ""
    StrCpy $R0 "no vendor library: name the vendor's VendorDecoder.dll (/VENDORLIB=<file>), or choose the test decoder for G.711 streams (/TESTDECODER)"
    Return
  ${EndIf}
  ${IfNot} ${FileExists} $VendorLibrary
    StrCpy $R0 "$VendorLibrary: no such file"
    Return
  ${EndIf}
  InitPluginsDir
  CreateDirectory "$PLUGINSDIR\vendor"
  Delete "${STAGED_LIBRARY}"
  ClearErrors
  CopyFiles /SILENT /FILESONLY $VendorLibrary "${STAGED_LIBRARY}"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "${STAGED_LIBRARY}"
    StrCpy $R0 "$VendorLibrary cannot be read"
    Return
  ${EndIf}
  Call CheckStagedLibrary
FunctionEnd

; The page: a file field with a Browse button. Not shown when the test
; decoder is chosen, which is the library then.
Var VendorField

Function VendorPageShow
  ${If} ${SectionIsSelected} ${SecTestDecoder}
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Vendor decoder library" "The vendor's VendorDecoder.dll, which the filter needs"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 36u "ZeltAudioDecoder decodes through the vendor's own decoder library, VendorDecoder.dll (32-bit), which is not part of this package. Name the file you got from the vendor: it is checked and copied beside the filter. (To try the filter without it, go back and choose the test decoder.)"
  Pop $0
  ${NSD_CreateFileRequest} 0 44u 80% 12u $VendorLibrary
  Pop $VendorField
  ${NSD_CreateBrowseButton} 82% 43u 18% 14u "Browse..."
  Pop $0
  ${NSD_OnClick} $0 VendorPageBrowse
  nsDialogs::Show
FunctionEnd

Function VendorPageBrowse
  nsDialogs::SelectFileDialog open $VendorLibrary "VendorDecoder.dll|VendorDecoder.dll|DLL files (*.dll)|*.dll"
  Pop $0
  ${If} $0 != ""
    ${NSD_SetText} $VendorField $0
  ${EndIf}
FunctionEnd

Function VendorPageLeave
  ${NSD_GetText} $VendorField $VendorLibrary
  ${If} $VendorLibrary == ""
    MessageBox MB_ICONEXCLAMATION|MB_OK "Name the vendor's VendorDecoder.dll, or go back to the components and choose the test decoder."
    Abort
  ${EndIf}
  Call StageVendorLibrary
  ${If} $R0 != ""
    MessageBox MB_ICONEXCLAMATION|MB_OK $R0
    Abort
  ${EndIf}
  ${Log} "vendor library: $VendorLibrary"
FunctionEnd
