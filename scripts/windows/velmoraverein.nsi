; Installer of VelmoraVerein for Windows, built by scripts/windows/installer.sh
; (makensis from Debian). It installs for the current user only, needs no
; administrator rights, and its uninstaller leaves the association's data
; (%APPDATA%\Velmora\VelmoraVerein and the key in %LOCALAPPDATA%\Velmora\.keys)
; where it is.
;
; Defines given by installer.sh: VERSION, QUELLE (the program folder),
; AUSGABE (the installer's file), ICON, DATEIEN and ENTFERNEN (the files,
; listed one by one).
; The program is 64-bit, and so is its installer.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define PRODUKT "VelmoraVerein"
!define HERSTELLER "Velmora Software"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUKT}"

Name "${PRODUKT} ${VERSION}"
OutFile "${AUSGABE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUKT}"
InstallDirRegKey HKCU "Software\${PRODUKT}" "InstallDir"
BrandingText "${PRODUKT} ${VERSION}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\velmoraverein.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductName" "${PRODUKT}"
VIAddVersionKey /LANG=${LANG_GERMAN} "CompanyName" "${HERSTELLER}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileDescription" "Installation von ${PRODUKT}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "LegalCopyright" "${HERSTELLER}"

Section "Programm" SecProgramm
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !include "${DATEIEN}"
  File "/oname=velmoraverein.ico" "${ICON}"
  WriteUninstaller "$INSTDIR\Deinstallieren.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUKT}"
  CreateShortcut "$SMPROGRAMS\${PRODUKT}\${PRODUKT}.lnk" "$INSTDIR\velmoraverein.exe" "" "$INSTDIR\velmoraverein.ico"
  CreateShortcut "$SMPROGRAMS\${PRODUKT}\${PRODUKT} deinstallieren.lnk" "$INSTDIR\Deinstallieren.exe"
  WriteRegStr HKCU "Software\${PRODUKT}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUKT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${HERSTELLER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\velmoraverein.ico"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Deinstallieren.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Deinstallieren.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there is removed; the data folders of the
; program are never touched.
Section "Uninstall"
  SetShellVarContext current
  !include "${ENTFERNEN}"
  Delete "$INSTDIR\velmoraverein.ico"
  Delete "$INSTDIR\Deinstallieren.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUKT}\${PRODUKT}.lnk"
  Delete "$SMPROGRAMS\${PRODUKT}\${PRODUKT} deinstallieren.lnk"
  RMDir "$SMPROGRAMS\${PRODUKT}"
  DeleteRegKey HKCU "${UNINST_KEY}"
  DeleteRegKey HKCU "Software\${PRODUKT}"
SectionEnd
