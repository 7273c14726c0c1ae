; ZubriSetup.exe: installs Zubri for the user who runs it, without administrator rights. UTF-8; built by
; packaging/windows/CMakeLists.txt (makensis -INPUTCHARSET UTF8), which defines OUTPUT_FILE, VERSION,
; GG_HTM, ZUB_ICO and includes programs.nsh: one PROGRAM_<name> define for each program the build made.
;
; What this installs, Remover.exe removes by name (remover/WindowsRemoval.cpp): keep the two in step.

!include "${PROGRAMS_NSH}"
!include "FileFunc.nsh"
!include "MUI2.nsh"

Target amd64-unicode
Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "Zubri压缩打包"
Caption "Zubri压缩打包 ${VERSION} 安装"
BrandingText "Zubri压缩打包 ${VERSION}"
OutFile "${OUTPUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\Zubri"
ShowInstDetails nevershow

!define MENU_FOLDER "$SMPROGRAMS\Zubri压缩打包"
!define CLASSES "Software\Classes"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zubri"
!define EMULATION_KEY "Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION"
!define RUNONCE_KEY "Software\Microsoft\Windows\CurrentVersion\RunOnce"
!define SHCNE_ASSOCCHANGED 0x08000000
; Explorer's context-menu verbs (the classic menu), as the Linux file managers get them.
!define EXTRACT_HERE_VERB "${CLASSES}\SystemFileAssociations\.zub\shell\ZubriExtractHere"
!define EXTRACT_TO_NEW_FOLDER_VERB "${CLASSES}\SystemFileAssociations\.zub\shell\ZubriExtractToNewFolder"
!define COMPRESS_FILE_VERB "${CLASSES}\*\shell\ZubriCompress"
!define COMPRESS_FOLDER_VERB "${CLASSES}\Directory\shell\ZubriCompress"

; The pages in Simplified Chinese (Modern UI), with the product's icon.
!define MUI_ICON "${ZUB_ICO}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; $2 is "1" when $0 holds $1 (letters compared without regard to case, as Windows compares paths and
; keys).
Function Contains
  StrLen $3 $1
  StrCpy $4 0
  StrCpy $2 ""
  loop:
    StrCpy $5 $0 $3 $4
    StrCmp $5 "" done
    StrCmp $5 $1 0 +3
      StrCpy $2 1
      Goto done
    IntOp $4 $4 + 1
    Goto loop
  done:
FunctionEnd

; A removal of an earlier installation in this folder may still wait for the user's next logon (its
; program files were in use and could not be moved out of the folder): it would delete the files
; installed now. Such a command names the folder, and goes.
Function DefusePendingRemoval
  ReadRegStr $0 HKCU "${RUNONCE_KEY}" "ZubriRemover"
  StrCmp $0 "" done
  StrCpy $1 '"$INSTDIR\'
  Call Contains
  StrCmp $2 "1" 0 done
    DeleteRegValue HKCU "${RUNONCE_KEY}" "ZubriRemover"
  done:
FunctionEnd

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
; writing a value makes them, and the Remover takes them away again when they are empty. A key recorded
; already ends the walk (the keys above it are recorded with it).
Function RecordMissingKeys
  loop:
    StrCmp $R0 "" done
    StrCpy $0 "|$R9"
    StrCpy $1 "|$R0|"
    Call Contains
    StrCmp $2 "1" done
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
  Call DefusePendingRemoval
  ; Both records before anything is written.
  StrCpy $R9 ""
!ifdef PROGRAM_Unpacker
  StrCpy $R0 "${EMULATION_KEY}"
  Call RecordMissingKeys
  StrCpy $R0 "${CLASSES}\SystemFileAssociations\.zub\shell"
  Call RecordMissingKeys
  StrCpy $R0 "${CLASSES}"
  Call RecordMissingKeys
!endif
!ifdef PROGRAM_Packer
  StrCpy $R0 "${CLASSES}\*\shell"
  Call RecordMissingKeys
  StrCpy $R0 "${CLASSES}\Directory\shell"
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
  ; Files and folders chosen in Explorer go to the Packer as a drop onto its window does.
  WriteRegStr HKCU "${COMPRESS_FILE_VERB}" "" "压缩为 .zub…"
  WriteRegStr HKCU "${COMPRESS_FILE_VERB}" "Icon" "$INSTDIR\zub.ico"
  WriteRegStr HKCU "${COMPRESS_FILE_VERB}\command" "" '"$INSTDIR\Packer.exe" "%1"'
  WriteRegStr HKCU "${COMPRESS_FOLDER_VERB}" "" "压缩为 .zub…"
  WriteRegStr HKCU "${COMPRESS_FOLDER_VERB}" "Icon" "$INSTDIR\zub.ico"
  WriteRegStr HKCU "${COMPRESS_FOLDER_VERB}\command" "" '"$INSTDIR\Packer.exe" "%1"'
!endif
!ifdef PROGRAM_Unpacker
  File "/oname=Unpacker.exe" "${PROGRAM_Unpacker}"
  CreateShortcut "${MENU_FOLDER}\解压.lnk" "$INSTDIR\Unpacker.exe"
  ; .zub files open in the Unpacker, which extracts the archive beside it; they show the product's icon.
  WriteRegStr HKCU "${CLASSES}\.zub" "" "zubfile"
  WriteRegStr HKCU "${CLASSES}\zubfile" "" "Zubri压缩包"
  WriteRegStr HKCU "${CLASSES}\zubfile\DefaultIcon" "" "$INSTDIR\zub.ico"
  WriteRegStr HKCU "${CLASSES}\zubfile\shell\open\command" "" '"$INSTDIR\Unpacker.exe" "%1"'
  ; Extracting from Explorer's menu, whichever program opens .zub files.
  WriteRegStr HKCU "${EXTRACT_HERE_VERB}" "" "解压到此处"
  WriteRegStr HKCU "${EXTRACT_HERE_VERB}" "Icon" "$INSTDIR\zub.ico"
  WriteRegStr HKCU "${EXTRACT_HERE_VERB}\command" "" '"$INSTDIR\Unpacker.exe" "%1"'
  WriteRegStr HKCU "${EXTRACT_TO_NEW_FOLDER_VERB}" "" "解压到新文件夹"
  WriteRegStr HKCU "${EXTRACT_TO_NEW_FOLDER_VERB}" "Icon" "$INSTDIR\zub.ico"
  WriteRegStr HKCU "${EXTRACT_TO_NEW_FOLDER_VERB}\command" "" '"$INSTDIR\Unpacker.exe" --new-folder "%1"'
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
