; The Windows installer: the window program with its pictures and the
; command-line tool in Program Files\Trimline, a Start-menu shortcut and an
; uninstaller registered with Windows. The build passes on the command line:
;   OUTFILE, VERSION, GUI_EXE, CLI_EXE, PICTURE_DIR and PICTURES_NSH (the
;   generated list of picture names, a macro ForEachPicture).
; The programs are x86-64, so the installer is too: it then sees the 64-bit
; Program Files and the 64-bit registry without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include "${PICTURES_NSH}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trimline"

Name "Trimline"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Trimline"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!macro InstallPicture NAME
  File "${PICTURE_DIR}/${NAME}"
!macroend

; Only what was installed is removed, by name: the folder may hold files of
; the user's own (it may even be one the user chose that held them before).
!macro RemovePicture NAME
  Delete "$INSTDIR\${NAME}"
!macroend

; Opening a program's file for writing fails while it runs.
!macro RefuseWhileRunning NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${NAME}" a
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "${NAME} is running. Close it and uninstall again." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    FileClose $0
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Trimline"
  SetOutPath "$INSTDIR"
  File "${GUI_EXE}"
  File "${CLI_EXE}"
  !insertmacro ForEachPicture InstallPicture
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Trimline.lnk" "$INSTDIR\trimline-gui.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Trimline"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brask Veltrona Systems"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\trimline-gui.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The user's settings (HKCU\Software\Brask Veltrona Systems) and logs (in the
; user's AppData) are theirs and stay.
Section "Uninstall"
  ; A running program's file cannot be removed: stop before anything is, so
  ; that the entry never goes while a program stays.
  !insertmacro RefuseWhileRunning "trimline-gui.exe"
  !insertmacro RefuseWhileRunning "trimline.exe"
  Delete "$INSTDIR\trimline-gui.exe"
  Delete "$INSTDIR\trimline.exe"
  !insertmacro ForEachPicture RemovePicture
  Delete "$SMPROGRAMS\Trimline.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
