; The vendor's VendorDecoder.dll, which the filter DLL loads from beside
; itself: without it the filter does not register. The file the user names
; is copied into the plug-ins folder and that copy is checked and installed,
; and each installed copy is checked again, so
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

; $R0 = "" when the file $R1 maps as a 32-bit DLL and exports the seven
; functions the filter calls; else "not a DLL" with the Windows error, or the
; names it lacks after a space each.
Function CheckLibraryFile
  Push $0
  Push $1
  StrCpy $R0 ""
  System::Call "kernel32::LoadLibraryExW(w R1, p 0, i ${DONT_RESOLVE_DLL_REFERENCES}) p .r0 ?e"
  Pop $1
  ${If} $0 = 0
    StrCpy $R0 "not a DLL $1"
  ${Else}
    !insertmacro ZeltNeedExport VD_SetDecodeCallback
    !insertmacro ZeltNeedExport VD_SetStreamOpenMode
    !insertmacro ZeltNeedExport VD_OpenStream
    !insertmacro ZeltNeedExport VD_Play
    !insertmacro ZeltNeedExport VD_InputData
    !insertmacro ZeltNeedExport VD_Stop
    !insertmacro ZeltNeedExport VD_CloseStream
    System::Call "kernel32::FreeLibrary(p r0)"
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; $R0 = "" when the result of CheckLibraryFile for $R1 is, else why $R2 (the
; file's name as shown) cannot be used.
Function DescribeLibraryCheck
  Push $0
  StrCpy $0 $R0 10
  ${If} $0 == "not a DLL "
    StrCpy $0 $R0 "" 10
    StrCpy $R0 "$R2 is not a 32-bit DLL (Windows error $0 loading it)"
  ${ElseIf} $R0 != ""
    StrCpy $R0 "$R2 is not the vendor library: it does not export$R0"
  ${EndIf}
  Pop $0
FunctionEnd

; Checks the staged copy: $R0 = "" when it exports the seven functions the
; filter calls, else why not.
Function CheckStagedLibrary
  Push $R1
  Push $R2
  StrCpy $R1 "${STAGED_LIBRARY}"
  StrCpy $R2 $VendorLibrary
  Call CheckLibraryFile
  Call DescribeLibraryCheck
  Pop $R2
  Pop $R1
FunctionEnd

; Every copy of the library in the installation, checked after copying, so
; that what is installed is a library the filters can use: $R0 = "" or why
; one is not.
Function CheckInstalledLibraries
  Push $R1
  Push $R2
  StrCpy $R1 "$Dir32\VendorDecoder.dll"
  StrCpy $R2 $R1
  Call CheckLibraryFile
  ${If} $R0 == ""
  ${AndIf} $bBoth = 1
    StrCpy $R1 "$Dir64\VendorDecoder.dll"
    StrCpy $R2 $R1
    Call CheckLibraryFile
  ${EndIf}
  Call DescribeLibraryCheck
  Pop $R2
  Pop $R1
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
