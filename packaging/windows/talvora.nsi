; The Windows installer of Talvora, made with NSIS (makensis):
;   makensis -DVERSION=1.00.0003 -DSTAGE=FOLDER -DOUTFILE=Talvora-setup.exe talvora.nsi
; STAGE holds Talvora.exe, talvora-cli.exe, README.txt and LICENSE.txt. The installer puts them
; for every user of the machine under Program Files\Talvora, with a Start-menu entry and an
; uninstaller registered in Programs and Features. /S installs (and uninstalls) silently;
; /D=FOLDER, last on the command line, names another folder.
; The component "talvora-cli on PATH", off unless picked (or /ADDTOPATH given), adds the
; folder to the machine's PATH; the uninstaller takes exactly that entry out again.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Talvora"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "Talvora"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Talvora"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Talvora ${VERSION}"
VIProductVersion "1.0.0.3"
VIAddVersionKey "ProductName" "Talvora"
VIAddVersionKey "FileDescription" "Talvora setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Talvora authors (MIT licence)"

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Talvora" SecTalvora
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\Talvora.exe"
  File "${STAGE}\talvora-cli.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Talvora"
  CreateShortcut "$SMPROGRAMS\Talvora\Talvora.lnk" "$INSTDIR\Talvora.exe"
  CreateShortcut "$SMPROGRAMS\Talvora\Uninstall Talvora.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Talvora"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Talvora authors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Talvora.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; A PATH longer than NSIS's strings is never written back: it would come back cut short.
Section /o "talvora-cli on PATH" SecPath
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $1 $0
  IntOp $2 ${NSIS_MAX_STRLEN} - 2
  ${If} $1 >= $2
    DetailPrint "PATH is too long to change here; add $INSTDIR to it by hand"
    Goto done
  ${EndIf}
  Push "$0"
  Push "$INSTDIR"
  Call PathWithout
  Pop $2
  ${If} $2 != $0
    DetailPrint "$INSTDIR is on PATH already"
    Goto done
  ${EndIf}
  ${If} $0 == ""
    StrCpy $0 "$INSTDIR"
  ${Else}
    StrCpy $0 "$0;$INSTDIR"
  ${EndIf}
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  done:
SectionEnd

LangString DESC_SecTalvora ${LANG_ENGLISH} "The window, talvora-cli.exe, the readme and the licence."
LangString DESC_SecPath ${LANG_ENGLISH} "Adds the folder of talvora-cli.exe to the PATH of every user, so that a command prompt finds it."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecTalvora} $(DESC_SecTalvora)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_SecPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  SetShellVarContext all
  ; /ADDTOPATH picks the PATH component, for a silent install too.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ADDTOPATH" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

; PathWithout and un.PathWithout: PATH (the second value pushed: the list) without every
; entry that is the folder (the first pushed), compared without case and without a
; separator at its end; empty entries are kept as they are.
!macro PathWithout un
Function ${un}PathWithout
  Exch $1      ; the folder
  Exch
  Exch $0      ; the list
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $2 ""  ; the list without the folder
  StrCpy $3 0   ; where the current entry starts
  StrCpy $4 0   ; the character looked at
  StrCpy $6 0   ; whether any entry was kept
  loop:
    StrCpy $5 $0 1 $4
    ${If} $5 == ";"
    ${OrIf} $5 == ""
      IntOp $5 $4 - $3
      StrCpy $5 $0 $5 $3
      ${If} $5 != $1
      ${AndIf} $5 != "$1\"
        ${If} $6 == 1
          StrCpy $2 "$2;$5"
        ${Else}
          StrCpy $2 "$5"
          StrCpy $6 1
        ${EndIf}
      ${EndIf}
      StrCpy $5 $0 1 $4
      ${If} $5 == ""
        Goto end
      ${EndIf}
      IntOp $3 $4 + 1
    ${EndIf}
    IntOp $4 $4 + 1
    Goto loop
  end:
  StrCpy $0 $2
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  ; The caller's $0 and $1 back, the list without the folder on the stack.
  Exch $0
  Exch
  Pop $1
FunctionEnd
!macroend
!insertmacro PathWithout ""
!insertmacro PathWithout "un."

Section "Uninstall"
  Delete "$SMPROGRAMS\Talvora\Talvora.lnk"
  Delete "$SMPROGRAMS\Talvora\Uninstall Talvora.lnk"
  RMDir "$SMPROGRAMS\Talvora"
  Delete "$INSTDIR\Talvora.exe"
  Delete "$INSTDIR\talvora-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only an empty folder is removed: whatever a user put there stays.
  RMDir "$INSTDIR"
  ; The PATH entry only if this installer added it.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 == 1
    ReadRegStr $1 HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $2 $1
    IntOp $3 ${NSIS_MAX_STRLEN} - 2
    ${If} $2 < $3
      Push "$1"
      Push "$INSTDIR"
      Call un.PathWithout
      Pop $2
      WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$2"
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${Else}
      DetailPrint "PATH is too long to change here; take $INSTDIR out of it by hand"
    ${EndIf}
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
