# The file managers' context-menu actions: "解压到此处" and "解压到新文件夹" on .zub files, "压缩为 .zub…"
# on files and folders. Each entry: template|folder below the data folder|installed name.
#  - kio/servicemenus: KDE's Dolphin;
#  - nemo/actions: Nemo;
#  - file-manager/actions: the shared action files Caja and PCManFM-Qt read;
#  - nautilus-python/extensions: GNOME Files, which reads no action files, through a Python extension.
set(ZUBRI_FILE_MANAGER_ACTIONS
  "dolphin-extract.desktop.in|kio/servicemenus|zubri-extract.desktop"
  "dolphin-compress.desktop.in|kio/servicemenus|zubri-compress.desktop"
  "extract-here.nemo_action.in|nemo/actions|zubri-extract-here.nemo_action"
  "extract-to-new-folder.nemo_action.in|nemo/actions|zubri-extract-to-new-folder.nemo_action"
  "compress.nemo_action.in|nemo/actions|zubri-compress.nemo_action"
  "extract-here.fma.desktop.in|file-manager/actions|zubri-extract-here.desktop"
  "extract-to-new-folder.fma.desktop.in|file-manager/actions|zubri-extract-to-new-folder.desktop"
  "compress.fma.desktop.in|file-manager/actions|zubri-compress.desktop"
  "nautilus-zubri.py.in|nautilus-python/extensions|zubri.py")

# Writes every action into stage/<folder>/<name>, its Exec naming the two programs as given (already written as a
# desktop entry's Exec wants a program); the Python extension gets the program folder as a string literal.
function(zubri_configure_file_manager_actions source_dir stage packer_exec unpacker_exec program_folder)
  set(ZUBRI_PACKER_EXEC "${packer_exec}")
  set(ZUBRI_UNPACKER_EXEC "${unpacker_exec}")
  string(REPLACE "\\" "\\\\" ZUBRI_PROGRAM_FOLDER_PY "${program_folder}")
  string(REPLACE "\"" "\\\"" ZUBRI_PROGRAM_FOLDER_PY "${ZUBRI_PROGRAM_FOLDER_PY}")
  foreach(action IN LISTS ZUBRI_FILE_MANAGER_ACTIONS)
    string(REPLACE "|" ";" parts "${action}")
    list(GET parts 0 template)
    list(GET parts 1 folder)
    list(GET parts 2 name)
    configure_file("${source_dir}/actions/${template}" "${stage}/${folder}/${name}" @ONLY)
  endforeach()
endfunction()
