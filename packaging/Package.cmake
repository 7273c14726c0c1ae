# The Debian package zubri_<version>_amd64.deb, made from an existing build by
#   cpack --config build/CPackConfig.cmake -B build/package
#
# CPack's DEB generator packs what `cmake --install` installs, so the package holds exactly the build the
# tests ran on and needs no second build or debian/ folder; CPACK_DEBIAN_PACKAGE_SHLIBDEPS has
# dpkg-shlibdeps compute the library dependencies from the binaries. What the programs load at run
# time without linking it (Qt's SVG plugins, the Chinese Qt translations, a CJK font) is named here.
#
# There are no maintainer scripts: the desktop database, the MIME database, the icon cache and man-db
# are refreshed by the file triggers their own packages declare on the folders below.
set(package_prefix /usr)
set(package_folder ${package_prefix}/${program_folder})
set(system_stage ${CMAKE_CURRENT_BINARY_DIR}/system)

# Desktop entries for every user, under names that AppStream's component IDs match.
foreach(program Packer Unpacker Remover)
  string(TOLOWER "${program}" template)
  set(ZUBRI_EXEC ${package_folder}/${program})
  configure_file(${template}.desktop.in ${system_stage}/applications/example.zubri.${program}.desktop @ONLY)
endforeach()
install(DIRECTORY ${system_stage}/applications/ DESTINATION share/applications
        COMPONENT system EXCLUDE_FROM_ALL)
# The Unpacker opens .zub files for every user who has chosen nothing else.
install(FILES mimeapps.list DESTINATION share/applications COMPONENT system EXCLUDE_FROM_ALL)
install(FILES zubri-zub.xml DESTINATION share/mime/packages COMPONENT system EXCLUDE_FROM_ALL)
install(FILES zubri.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT system EXCLUDE_FROM_ALL)
install(FILES zubri.svg DESTINATION share/icons/hicolor/scalable/mimetypes RENAME application-x-zub.svg
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES metainfo/example.zubri.Packer.metainfo.xml metainfo/example.zubri.Unpacker.metainfo.xml
        DESTINATION share/metainfo COMPONENT system EXCLUDE_FROM_ALL)

# The file managers' actions (FileManagerActions.cmake has their names; the per-user step uses it too).
include(${CMAKE_CURRENT_SOURCE_DIR}/FileManagerActions.cmake)
zubri_configure_file_manager_actions(${CMAKE_CURRENT_SOURCE_DIR} ${system_stage}/actions
                                     ${package_folder}/Packer ${package_folder}/Unpacker ${package_folder})
foreach(action IN LISTS ZUBRI_FILE_MANAGER_ACTIONS)
  string(REPLACE "|" ";" parts "${action}")
  list(GET parts 1 folder)
  list(GET parts 2 name)
  install(FILES ${system_stage}/actions/${folder}/${name} DESTINATION share/${folder} COMPONENT system EXCLUDE_FROM_ALL)
endforeach()

# Debian's documentation files: the copyright and, compressed, the changelog of this native package.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/changelog)
execute_process(COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/changelog
                OUTPUT_FILE ${system_stage}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES copyright ${system_stage}/changelog.gz DESTINATION share/doc/zubri COMPONENT system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zubri)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zubri developers <dev@zubri.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${package_prefix})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pack and share files in .zub archives")
# CPack puts the summary above the description and indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zubri packs files and folders into one .zub archive, every file compressed
with LZMA. The Packer and the Unpacker are its windows; the Unpacker shows
the web page an archive's header chooses while it extracts. zub is the
command-line front end over the same engines. The file managers' context
menus get actions to extract archives and to pack files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.zubri.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-nautilus")   # the actions in GNOME Files
# One package of both components: what every installation has, and the desktop integration.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL Unspecified system)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Zubri;Unspecified;/" "${CMAKE_BINARY_DIR};Zubri;system;/")
include(CPack)
