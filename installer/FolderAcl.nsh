; A folder outside Program Files inherits what its parent allows, which may
; let any user write there (C:\Filters\Zelt, say): a user could then replace
; the filter, its library or uninstall.exe, which an upgrade runs as
; administrator. Such a folder gets the ACL of Program Files before anything
; is copied into it, inherited by all it holds: administrators and SYSTEM
; full control, users read and run. Under Program Files the folder inherits
; that ACL already and is left alone.

!define FOLDER_SDDL "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
!define SE_FILE_OBJECT 1
; DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION: the ACL
; replaces the inherited one.
!define PROTECTED_DACL 0x80000004

; $3 = 1 when $INSTDIR is root or inside it.
!macro ZeltIfUnder root
  StrLen $1 "${root}"
  StrCpy $0 $INSTDIR $1
  StrCpy $2 $INSTDIR 1 $1
  ${If} "${root}" != ""
  ${AndIf} $0 == "${root}"
    ${If} $2 == "\"
    ${OrIf} $2 == ""
      StrCpy $3 1
    ${EndIf}
  ${EndIf}
!macroend

Function SecureFolder
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 0
  !insertmacro ZeltIfUnder $PROGRAMFILES
  !insertmacro ZeltIfUnder $PROGRAMFILES64
  ${If} $3 = 0
    CreateDirectory $INSTDIR
    StrCpy $3 -1
    System::Call "advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w '${FOLDER_SDDL}', i 1, *p .r0, p 0) i .r1"
    ${If} $1 <> 0
      System::Call "advapi32::GetSecurityDescriptorDacl(p r0, *i .r1, *p .r2, *i .r1) i"
      System::Call "advapi32::SetNamedSecurityInfoW(w '$INSTDIR', i ${SE_FILE_OBJECT}, i ${PROTECTED_DACL}, p 0, p 0, p r2, p 0) i .r3"
      System::Call "kernel32::LocalFree(p r0)"
    ${EndIf}
    ${If} $3 <> 0
      RMDir $INSTDIR
      ${Refuse} "$INSTDIR is outside Program Files and its ACL could not be set (error $3): choose another folder"
    ${EndIf}
    ${Log} "$INSTDIR is outside Program Files: it has the ACL of Program Files (administrators and SYSTEM full control, users read and run)"
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
