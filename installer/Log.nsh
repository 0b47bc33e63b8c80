; The run's log: each line is appended to $LogFile (/LOG=<file>, otherwise
; %TEMP%\ZeltAudioDecodeFilter-setup.log or -uninstall.log) and shown in the
; progress page's details. With /S, the log and the exit code are all a
; deployment tool gets. The file is opened for each line, so that an old
; uninstaller run by the installer can append to the same file.

Var LogFile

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

; /LOG=<file> from the command line, else the default in %TEMP%.
Function ${UN}LogOpen
  Exch $R0 ; the default file name
  Push $R1
  ${GetParameters} $R1
  ClearErrors
  ${GetOptions} $R1 "/LOG=" $LogFile
  ${If} ${Errors}
  ${OrIf} $LogFile == ""
    StrCpy $LogFile "$TEMP\$R0"
  ${EndIf}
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
