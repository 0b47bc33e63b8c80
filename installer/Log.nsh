; The run's log: each line is appended to $LogFile (/LOG=<file>, otherwise
; %TEMP%\ZeltAudioDecodeFilter-setup.log or -uninstall.log) and shown in the
; progress page's details. With /S, the log and the exit code are all a
; deployment tool gets. The file is opened for each line, so that an old
; uninstaller run by the installer can append to the same file.

Var LogFile
Var Switches ; the command line, each switch as GetOptions reads it

; Exit codes: 0 done, 1 cancelled by the user (NSIS's own), 2 refused before
; anything changed, 3 failed part-way (what this run made is removed again).
!define EXIT_REFUSED 2
!define EXIT_FAILED 3

!macro ZeltLogFunction UN
Function ${UN}LogLine
  Exch $R0
  Push $R1
  DetailPrint $R0
  ClearErrors
  FileOpen $R1 $LogFile a
  ${IfNot} ${Errors}
    FileSeek $R1 0 END
    FileWrite $R1 "$R0$\r$\n"
    FileClose $R1
  ${EndIf}
  Pop $R1
  Pop $R0
FunctionEnd

; "/NAME=VALUE" whole-quoted (as tools that quote every argument write it)
; becomes /NAME="VALUE", which GetOptions reads: $R0 in and out.
Function ${UN}UnquoteSwitches
  Push $0 ; the place in $R0
  Push $1 ; its character
  Push $2 ; what comes out
  Push $3 ; 0 outside, 1 in a whole-quoted switch's name, 2 in its value
  Push $4 ; the character before
  Push $5
  StrCpy $0 0
  StrCpy $2 ""
  StrCpy $3 0
  StrCpy $4 " "
  ${Do}
    StrCpy $1 $R0 1 $0
    ${IfThen} $1 == "" ${|} ${ExitDo} ${|}
    IntOp $0 $0 + 1
    ${If} $3 = 0
      StrCpy $5 $R0 1 $0 ; the character after
      ${If} $1 == '"'
      ${AndIf} $4 == " "
      ${AndIf} $5 == "/"
        StrCpy $3 1 ; its quote is dropped
      ${Else}
        StrCpy $2 "$2$1"
      ${EndIf}
    ${ElseIf} $3 = 1
      ${If} $1 == "="
        StrCpy $2 '$2="'
        StrCpy $3 2
      ${ElseIf} $1 == '"'
        StrCpy $3 0 ; a switch without a value: its closing quote is dropped
      ${Else}
        StrCpy $2 "$2$1"
      ${EndIf}
    ${Else}
      StrCpy $2 "$2$1" ; the value's closing quote closes it as /NAME="VALUE"
      ${IfThen} $1 == '"' ${|} StrCpy $3 0 ${|}
    ${EndIf}
    StrCpy $4 $1
  ${Loop}
  StrCpy $R0 $2
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The command line with its switches unquoted ($Switches), and the log:
; /LOG=<file> from it (its folder made when missing), else the default in
; %TEMP%, which is also where the log goes when the file named cannot be
; written, as its first line says.
Function ${UN}LogOpen
  Exch $R0 ; the default file name
  Push $R1
  Push $R2
  StrCpy $R1 $R0
  ${GetParameters} $R0
  Call ${UN}UnquoteSwitches
  StrCpy $Switches $R0
  StrCpy $R0 $R1
  ClearErrors
  ${GetOptions} $Switches "/LOG=" $LogFile
  ${If} ${Errors}
  ${OrIf} $LogFile == ""
    StrCpy $LogFile "$TEMP\$R0"
  ${Else}
    ${GetParent} $LogFile $R1
    ${IfThen} $R1 != "" ${|} CreateDirectory $R1 ${|}
    ClearErrors
    FileOpen $R2 $LogFile a
    ${If} ${Errors}
      StrCpy $R1 $LogFile
      StrCpy $LogFile "$TEMP\$R0"
      Push "cannot write the log $R1 (is its folder writable?): logging to $LogFile"
      Call ${UN}LogLine
    ${Else}
      FileClose $R2
    ${EndIf}
  ${EndIf}
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro ZeltLogFunction ""
!insertmacro ZeltLogFunction "un."

!macro ZeltLog text
  Push "${text}"
  !ifdef __UNINSTALL__
    Call un.LogLine
  !else
    Call LogLine
  !endif
!macroend
!define Log "!insertmacro ZeltLog"

; Ends a run that has changed nothing: the reason in the log and, unless
; silent, in a message box.
!macro ZeltRefuse text
  ${Log} "refused: ${text}"
  IfSilent +2
  MessageBox MB_ICONSTOP|MB_OK "${text}"
  SetErrorLevel ${EXIT_REFUSED}
  Quit
!macroend
!define Refuse "!insertmacro ZeltRefuse"

; Ends a run in a section, after what it made has been removed again.
!macro ZeltFail text
  ${Log} "failed: ${text}"
  IfSilent +2
  MessageBox MB_ICONSTOP|MB_OK "${text}"
  SetErrorLevel ${EXIT_FAILED}
  Abort
!macroend
!define Fail "!insertmacro ZeltFail"
