; ZubriSetup.exe: installs Zubri for the user who runs it, without administrator rights. UTF-8; built by
; packaging/windows/CMakeLists.txt (makensis -INPUTCHARSET UTF8), which defines OUTPUT_FILE, VERSION,
; GG_HTM, ZUB_ICO and includes programs.nsh: one PROGRAM_<name> define for each program the build made.
;
; What this installs, Remover.exe removes by name (remover/WindowsRemoval.cpp): keep the two in step.

!include "${PROGRAMS_NSH}"
!include "FileFunc.nsh"

Target amd64-unicode
Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "Zubri压缩打包"
OutFile "${OUTPUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\Zubri"
ShowInstDetails nevershow

!define MENU_FOLDER "$SMPROGRAMS\Zubri压缩打包"
!define CLASSES "Software\Classes"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zubri"
!define EMULATION_KEY "Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION"
!define SHCNE_ASSOCCHANGED 0x08000000

Page directory
Page instfiles

; The folders above $INSTDIR that installing is about to make, deepest first, each followed by "|", so the
; Remover can take them away again when they are empty. An earlier installation's record stays when this
; one makes none.
Function RecordMadeFolders
  StrCpy $0 $INSTDIR
  StrCpy $1 ""
  loop:
    ${GetParent} $0 $0
    StrCmp $0 "" done
    IfFileExists "$0\*.*" done
    StrCpy $1 "$1$0|"
    Goto loop
  done:
  StrCmp $1 "" +2
    WriteRegStr HKCU "${UNINSTALL_KEY}" "MadeFolders" $1
FunctionEnd

; Appends to $R9 the key $R0 and the keys above it that are missing, deepest first, each followed by "|":
; writing a value makes them, and the Remover takes them away again when they are empty.
Function RecordMissingKeys
  loop:
    StrCmp $R0 "" done
    ClearErrors
    EnumRegKey $R1 HKCU $R0 0
    IfErrors 0 done
    StrCpy $R9 "$R9$R0|"
    ${GetParent} $R0 $R0
    Goto loop
  done:
FunctionEnd

Section
  ; The user's own folders and registry: no administrator rights are asked for or needed.
  SetShellVarContext current
  ; Both records before anything is written.
  StrCpy $R9 ""
!ifdef PROGRAM_Unpacker
  StrCpy $R0 "${EMULATION_KEY}"
  Call RecordMissingKeys
  StrCpy $R0 "${CLASSES}"
  Call RecordMissingKeys
!endif
  StrCpy $R0 "${UNINSTALL_KEY}"
  Call RecordMissingKeys
  StrCmp $R9 "" +2
    WriteRegStr HKCU "${UNINSTALL_KEY}" "MadeKeys" $R9
  Call RecordMadeFolders
  SetOutPath "$INSTDIR"
  File "/oname=zub.ico" "${ZUB_ICO}"
  File "/oname=gg.htm" "${GG_HTM}"
  CreateDirectory "${MENU_FOLDER}"

!ifdef PROGRAM_Packer
  File "/oname=Packer.exe" "${PROGRAM_Packer}"
  CreateShortcut "${MENU_FOLDER}\压缩.lnk" "$INSTDIR\Packer.exe"
!endif
!ifdef PROGRAM_Unpacker
  File "/oname=Unpacker.exe" "${PROGRAM_Unpacker}"
  CreateShortcut "${MENU_FOLDER}\解压.lnk" "$INSTDIR\Unpacker.exe"
  ; .zub files open in the Unpacker, which extracts the archive beside it; they show the product's icon.
  WriteRegStr HKCU "${CLASSES}\.zub" "" "zubfile"
  WriteRegStr HKCU "${CLASSES}\zubfile" "" "Zubri压缩包"
  WriteRegStr HKCU "${CLASSES}\zubfile\DefaultIcon" "" "$INSTDIR\zub.ico"
  WriteRegStr HKCU "${CLASSES}\zubfile\shell\open\command" "" '"$INSTDIR\Unpacker.exe" "%1"'
  ; The Unpacker's web-browser control renders pages with the current engine (IE 11 mode).
  WriteRegDWORD HKCU "${EMULATION_KEY}" "Unpacker.exe" 11001
!endif
!ifdef PROGRAM_zub
  File "/oname=zub.exe" "${PROGRAM_zub}"
!endif
!ifdef PROGRAM_Remover
  File "/oname=Remover.exe" "${PROGRAM_Remover}"
  CreateShortcut "${MENU_FOLDER}\卸载.lnk" "$INSTDIR\Remover.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Zubri压缩打包"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zub.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Remover.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
!endif

  ; Explorer shows the new icon and open action at once.
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd
