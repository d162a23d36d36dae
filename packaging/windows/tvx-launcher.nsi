; The players' setup program for tvx-launcher.exe: a per-user install (no
; elevation) into the user's own programs folder, a Start-menu shortcut and
; an uninstaller registered for the user. Running a newer setup over an
; installed launcher replaces it in place. Neither install nor uninstall
; touches "SOFTWARE\Velmora Inc." in the user's registry, where the launcher
; keeps the player's download folder: an upgrade keeps the folder choice.
;
; Made by the build (target tvx-setup):
;   makensis -DEXE=<tvx-launcher.exe> -DICON=<icon> -DVERSION=<a.b.c.d>
;            -DTITLE=<game title> -DOUTFILE=<setup.exe> tvx-launcher.nsi

!ifndef EXE | ICON | VERSION | TITLE | OUTFILE
  !error "EXE, ICON, VERSION, TITLE and OUTFILE must be defined"
!endif

; A 64-bit setup for a 64-bit program (and one that runs where only 64-bit
; Windows programs can: Wine without its 32-bit part).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PUBLISHER "Velmora Inc."
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora.${TITLE}"

Name "${TITLE}"
OutFile "${OUTFILE}"
; The user's own programs folder: writable without elevation, and the same
; place every upgrade finds through the uninstall entry.
InstallDir "$LOCALAPPDATA\Programs\Velmora\${TITLE}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${TITLE}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${TITLE} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tvx-launcher.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

Function .onInit
  ; Shortcuts and the uninstall entry are the user's own.
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  ; A launcher still running keeps its file in use: NSIS's own
  ; retry/cancel question lets the player close it first.
  File "/oname=tvx-launcher.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\tvx-launcher.exe" "" "$INSTDIR\tvx-launcher.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tvx-launcher.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${TITLE}.lnk"
  ; A launcher still running keeps its file: removed at the next restart
  ; rather than left behind once the uninstall entry is gone.
  Delete /REBOOTOK "$INSTDIR\tvx-launcher.exe"
  ; This runs as NSIS's copy in the temporary folder; the uninstaller in
  ; $INSTDIR is the original, whose process may still be ending, and a running
  ; program's file cannot be deleted: asked again for up to 10 s, then left
  ; for the next restart to remove.
  StrCpy $0 0
  uninstaller_delete:
    ClearErrors
    Delete "$INSTDIR\uninstall.exe"
    IfErrors 0 uninstaller_deleted
    IntOp $0 $0 + 1
    IntCmp $0 100 uninstaller_late
    Sleep 100
    Goto uninstaller_delete
  uninstaller_late:
    Delete /REBOOTOK "$INSTDIR\uninstall.exe"
  uninstaller_deleted:
  ; Only the folder itself, and only when empty: whatever else the player
  ; put there (a download folder chosen inside it) stays.
  RMDir /REBOOTOK "$INSTDIR"
  RMDir "$INSTDIR\.."
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
