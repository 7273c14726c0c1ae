# Runs inside `cmake --install` twice. With ZUBRI_STEP "before", ahead of every other install rule: notes
# which folders the installation may make are missing (ZUBRI_FOLDERS_MISSING). With ZUBRI_STEP "after":
# adds the menu entries, the .zub association and the file managers' actions for the user who installs,
# and records in the program folder the folders the installation made, for the Remover.
# Set by the install rules in CMakeLists.txt: ZUBRI_PACKAGING_DIR, ZUBRI_STAGING_DIR, ZUBRI_PROGRAM_FOLDER,
# ZUBRI_PROGRAMS (the programs this build installs), ZUBRI_SET_DEFAULT_APPLICATION and
# ZUBRI_MADE_FOLDERS_RECORD (the record's name in the program folder).
cmake_policy(VERSION 3.25)   # include() gives this file a policy scope of its own

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "DESTDIR is set: no menu entries or .zub association for the installing user")
  return()
endif()

# The XDG base folders: an absolute variable wins, otherwise the default below HOME.
set(zubri_home "$ENV{HOME}")
foreach(kind DATA CONFIG)
  set(value "$ENV{XDG_${kind}_HOME}")
  if(value MATCHES "^/")
    set(zubri_${kind}_home "${value}")
  elseif(zubri_home MATCHES "^/")
    if(kind STREQUAL "DATA")
      set(zubri_${kind}_home "${zubri_home}/.local/share")
    else()
      set(zubri_${kind}_home "${zubri_home}/.config")
    endif()
  else()
    message(WARNING "Neither XDG_${kind}_HOME nor HOME is an absolute path: no menu entries or .zub association")
    return()
  endif()
endforeach()

# The folders the installation may make, deepest first: the Remover removes those it made once they are
# empty again. update-mime-database makes mime/application.
set(zubri_candidate_folders "")
foreach(folder applications mime/packages mime/application mime icons/hicolor/scalable/apps
               icons/hicolor/scalable/mimetypes icons/hicolor/scalable icons/hicolor icons
               kio/servicemenus kio nemo/actions nemo file-manager/actions file-manager
               nautilus-python/extensions nautilus-python)
  list(APPEND zubri_candidate_folders "${zubri_DATA_home}/${folder}")
endforeach()
list(APPEND zubri_candidate_folders "${zubri_DATA_home}")
foreach(folder bin share/man/man1 share/man share/bash-completion/completions share/bash-completion share lib)
  list(APPEND zubri_candidate_folders "${CMAKE_INSTALL_PREFIX}/${folder}")
endforeach()
list(APPEND zubri_candidate_folders "${CMAKE_INSTALL_PREFIX}")
if(ZUBRI_STEP STREQUAL "before")
  set(ZUBRI_FOLDERS_MISSING "")
  if(NOT "${zubri_DATA_home}${CMAKE_INSTALL_PREFIX}" MATCHES "[;\n\r]")   # a name a list would split
    foreach(folder IN LISTS zubri_candidate_folders)
      if(NOT EXISTS "${folder}")
        list(APPEND ZUBRI_FOLDERS_MISSING "${folder}")
      endif()
    endforeach()
  endif()
  return()
endif()

file(REAL_PATH "${ZUBRI_PROGRAM_FOLDER}" zubri_program_folder)
if(zubri_program_folder MATCHES "[\n\r]")
  message(WARNING "The install prefix holds a line break: no menu entries or .zub association")
  return()
endif()

# A program path as the Exec key of a desktop entry wants it, % written as %% in any case. A path with
# none of the characters the desktop-entry rules reserve is written as it is: xdg-open without a
# desktop session takes the first word of Exec literally, quotation marks included. Any other goes
# inside double quotes with \ " ` $ escaped, then every backslash doubled again for the key's string
# level.
function(zubri_exec_argument path out)
  if(NOT path MATCHES "[ \t\"'\\\\<>~|&;$*?#`()]")
    string(REPLACE "%" "%%" plain "${path}")
    set(${out} "${plain}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\\" "\\\\" quoted "${path}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(${out} "\"${quoted}\"" PARENT_SCOPE)
endfunction()

# The menu entries, named like the product's start-menu shortcuts.
set(zubri_menu_folder "${zubri_DATA_home}/applications/Zubri压缩打包")
set(zubri_entry_Remover 卸载)
set(zubri_entry_Packer 压缩)
set(zubri_entry_Unpacker 解压)
foreach(program Remover Packer Unpacker)
  if(program IN_LIST ZUBRI_PROGRAMS)
    zubri_exec_argument("${zubri_program_folder}/${program}" ZUBRI_EXEC)
    string(TOLOWER "${program}" template)
    configure_file("${ZUBRI_PACKAGING_DIR}/${template}.desktop.in"
                   "${ZUBRI_STAGING_DIR}/${template}.desktop" @ONLY)
    file(INSTALL "${ZUBRI_STAGING_DIR}/${template}.desktop" DESTINATION "${zubri_menu_folder}"
         RENAME "${zubri_entry_${program}}.desktop")
  endif()
endforeach()

# The .zub MIME type (glob *.zub, magic "XIAR") and the icons.
file(INSTALL "${ZUBRI_PACKAGING_DIR}/zubri-zub.xml" DESTINATION "${zubri_DATA_home}/mime/packages")
file(INSTALL "${ZUBRI_PACKAGING_DIR}/zubri.svg" DESTINATION "${zubri_DATA_home}/icons/hicolor/scalable/apps")
file(INSTALL "${ZUBRI_PACKAGING_DIR}/zubri.svg" DESTINATION "${zubri_DATA_home}/icons/hicolor/scalable/mimetypes"
     RENAME application-x-zub.svg)

# The file managers' context-menu actions. Dolphin runs a service menu of the user's own folder only when
# the file is executable.
include("${ZUBRI_PACKAGING_DIR}/FileManagerActions.cmake")
if("Packer" IN_LIST ZUBRI_PROGRAMS AND "Unpacker" IN_LIST ZUBRI_PROGRAMS)
  zubri_exec_argument("${zubri_program_folder}/Packer" zubri_packer_exec)
  zubri_exec_argument("${zubri_program_folder}/Unpacker" zubri_unpacker_exec)
  zubri_configure_file_manager_actions("${ZUBRI_PACKAGING_DIR}" "${ZUBRI_STAGING_DIR}/actions"
                                       "${zubri_packer_exec}" "${zubri_unpacker_exec}" "${zubri_program_folder}")
  foreach(action IN LISTS ZUBRI_FILE_MANAGER_ACTIONS)
    string(REPLACE "|" ";" parts "${action}")
    list(GET parts 1 folder)
    list(GET parts 2 name)
    if(folder STREQUAL "kio/servicemenus")
      file(INSTALL "${ZUBRI_STAGING_DIR}/actions/${folder}/${name}" DESTINATION "${zubri_DATA_home}/${folder}"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(INSTALL "${ZUBRI_STAGING_DIR}/actions/${folder}/${name}" DESTINATION "${zubri_DATA_home}/${folder}")
    endif()
  endforeach()
endif()

# Opening a .zub file starts the Unpacker; the user's other lines of mimeapps.list stay as they are.
if("Unpacker" IN_LIST ZUBRI_PROGRAMS)
  file(MAKE_DIRECTORY "${zubri_CONFIG_home}")
  message(STATUS "Default for application/x-zub: ${zubri_CONFIG_home}/mimeapps.list")
  execute_process(COMMAND "${ZUBRI_SET_DEFAULT_APPLICATION}" "${zubri_CONFIG_home}/mimeapps.list"
                          application/x-zub "Zubri压缩打包-解压.desktop"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(WARNING "Could not make the Unpacker the default application for .zub files")
  endif()
endif()

# The desktop's caches, where the tools exist.
find_program(zubri_update_mime update-mime-database NO_CACHE)
if(zubri_update_mime)
  execute_process(COMMAND "${zubri_update_mime}" "${zubri_DATA_home}/mime")
endif()
find_program(zubri_update_desktop update-desktop-database NO_CACHE)
if(zubri_update_desktop AND EXISTS "${zubri_DATA_home}/applications")
  execute_process(COMMAND "${zubri_update_desktop}" "${zubri_DATA_home}/applications")
endif()

# The folders this installation made, added to those an earlier installation here made.
if(NOT ZUBRI_MADE_FOLDERS_RECORD)
  return()
endif()
set(zubri_record "${zubri_program_folder}/${ZUBRI_MADE_FOLDERS_RECORD}")
set(zubri_made "")
if(EXISTS "${zubri_record}")
  file(STRINGS "${zubri_record}" zubri_made)
endif()
foreach(folder IN LISTS ZUBRI_FOLDERS_MISSING)
  if(IS_DIRECTORY "${folder}" AND NOT folder IN_LIST zubri_made)
    list(APPEND zubri_made "${folder}")
  endif()
endforeach()
list(JOIN zubri_made "\n" zubri_made_text)
if(NOT zubri_made_text STREQUAL "")
  string(APPEND zubri_made_text "\n")
endif()
file(WRITE "${zubri_record}" "${zubri_made_text}")
