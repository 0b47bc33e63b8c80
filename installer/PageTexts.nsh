; What the pages say that depends on the run: an installed version that an
; upgrade replaces, and which page starts the install (the folder page when
; the test decoder is chosen, as the vendor library page is then skipped).

; Called by .onInit once the installed version is known.
Function SetPageTexts
  ${If} $OldDir == ""
    StrCpy $WelcomeUpgrade "Nothing of ${PRODUCT} is installed yet."
  ${Else}
    StrCpy $WelcomeUpgrade "Version $OldVersion, installed in $OldDir, will be replaced: it is uninstalled first."
  ${EndIf}
FunctionEnd

!define ZELT_NEXT_BUTTON 1

Function DirectoryPagePre
  ${If} ${SectionIsSelected} ${SecTestDecoder}
    StrCpy $DirClick "$(^ClickInstall)"
  ${Else}
    StrCpy $DirClick "$(^ClickNext)"
  ${EndIf}
FunctionEnd

Function DirectoryPageShow
  ${If} ${SectionIsSelected} ${SecTestDecoder}
    GetDlgItem $0 $HWNDPARENT ${ZELT_NEXT_BUTTON}
    SendMessage $0 ${WM_SETTEXT} 0 "STR:$(^InstallBtn)"
  ${EndIf}
FunctionEnd
