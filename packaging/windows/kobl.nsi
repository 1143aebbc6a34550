; The KOBL installer for 64-bit Windows. scripts/package-windows runs
;   makensis -DVERSION=0.4 -DBUILD=<build folder> -DSOURCE=<repository>
;     [-DWITH_BATCH] -DOUTFILE=<setup.exe> kobl.nsi
; Settings in %APPDATA%\KOBL belong to the user: the uninstaller keeps them.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KOBL"

Name "KOBL ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KOBL"
Icon "${SOURCE}/src/window_win32/art/kobl.ico"
UninstallIcon "${SOURCE}/src/window_win32/art/kobl.ico"
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "KOBL"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${BUILD}/kobl.exe"
!ifdef WITH_BATCH
  File "${BUILD}/kobl-batch.exe"
!endif
  File "${BUILD}/README.txt"
  File "${BUILD}/LICENSE.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\KOBL.lnk" "$INSTDIR\kobl.exe" "" "$INSTDIR\kobl.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "KOBL"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The KOBL authors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kobl.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; "Apps & features" shows this size, in KiB.
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; Only what the installer put there: %APPDATA%\KOBL stays.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\KOBL.lnk"
  Delete "$INSTDIR\kobl.exe"
  Delete "$INSTDIR\kobl-batch.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
