; The Windows installer of Talvora, made with NSIS (makensis):
;   makensis -DVERSION=1.00.0003 -DSTAGE=FOLDER -DOUTFILE=Talvora-setup.exe talvora.nsi
; STAGE holds Talvora.exe, talvora-cli.exe, README.txt and LICENSE.txt. The installer puts them
; for every user of the machine under Program Files\Talvora, with a Start-menu entry and an
; uninstaller registered in Programs and Features. /S installs (and uninstalls) silently;
; /D=FOLDER, last on the command line, names another folder.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Talvora"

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
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Talvora"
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
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
