; The KOBL installer for 64-bit Windows. scripts/package-windows runs
;   makensis -DVERSION_NSH=<build>/kobl_version.nsh -DBUILD=<staging folder>
;     -DSOURCE=<repository> -DSIZE_KB=<n> -DOUTFILE=<setup.exe> kobl.nsi
; Settings in %APPDATA%\KOBL belong to the user: the uninstaller keeps them,
; and so it keeps each user's working folder (Documents\KOBL).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

; VERSION and VERSION_QUAD, from CMake's project version.
!include "${VERSION_NSH}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KOBL"
!define ACTIVE_SETUP_KEY "Software\Microsoft\Active Setup\Installed Components\KOBL"
; KOBL writes its pass log into its working folder: the shortcut starts it
; in a folder of the user's, never in Program Files. Unexpanded, so that on
; an all-users install it names each user's own folder.
!define WORK_FOLDER "%USERPROFILE%\Documents\KOBL"

Name "KOBL ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\KOBL"
Icon "${SOURCE}/src/window_win32/art/kobl.ico"
UninstallIcon "${SOURCE}/src/window_win32/art/kobl.ico"
ShowInstDetails show

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "KOBL"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "KOBL ${VERSION} installer"
VIAddVersionKey "LegalCopyright" "Copyright (c) The KOBL authors"
VIAddVersionKey "OriginalFilename" "kobl-${VERSION}-setup.exe"
VIAddVersionKey "CompanyName" "The KOBL authors"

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
  File "${BUILD}/kobl-batch.exe"
  File "${BUILD}/README.txt"
  File "${BUILD}/LICENSE.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  ; The installing user's working folder now, every other user's at their
  ; next logon (Active Setup runs the stub once per user).
  ExpandEnvStrings $0 "${WORK_FOLDER}"
  CreateDirectory "$0"
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "" "KOBL working folder"
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "Version" "${VERSION_COMMAS}"
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "StubPath" \
    '"$SYSDIR\cmd.exe" /d /q /c if not exist "${WORK_FOLDER}\" md "${WORK_FOLDER}"'
  ; CreateShortCut takes the working folder from $OUTDIR, as it stands.
  StrCpy $OUTDIR "${WORK_FOLDER}"
  CreateShortCut "$SMPROGRAMS\KOBL.lnk" "$INSTDIR\kobl.exe" "" "$INSTDIR\kobl.exe" 0
  SetOutPath "$INSTDIR"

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
  DeleteRegKey HKLM "${ACTIVE_SETUP_KEY}"
SectionEnd
