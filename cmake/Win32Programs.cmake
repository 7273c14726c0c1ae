# The Win32 window programs (Packer.exe, ...) and their tests under Wine, in the Windows build.
#
#   zubri_add_win32_program(TARGET RC file.rc SOURCES ... [LIBRARIES ...] [CONSOLE])
#     a GUI program (-mwindows; with CONSOLE a console program, for test programs that print), linked statically like zub.exe, from its sources and a UTF-8 .rc
#     (windres --codepage=65001), with the shared manifest cmake/win32/Program.manifest: Per-Monitor-V2
#     DPI awareness, common controls 6, long paths, UTF-8 as the narrow calls' code page.
#
#   zubri_add_wine_window_test(NAME name COMMAND target|program [ARG...] [SCALE 100|200] [SCRIPT]
#                              [ENVIRONMENT VAR=value...] [PROPERTIES ...])
#     a test that runs under Wine on the Xvfb of the fixture wine_display (scripts/wine-display.sh), in
#     the window tests' own prefix at 100 % (SCALE 100, the default) or at 200 % (SCALE 200), both
#     beside the build's prefix, with wineservers of their own. With SCRIPT the command is a Linux
#     program (a shell script) run with that display and prefix, and WINE set to start Windows
#     programs. The fonts of the
#     dialog templates show Chinese with the installed WenQuanYi font in both. ZUBRI_ARTIFACT_DIR names the
#     test's build folder, where it leaves its screenshots.
enable_language(RC)

set(ZUBRI_PROGRAM_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/win32/Program.manifest)
configure_file(${PROJECT_SOURCE_DIR}/cmake/win32/Manifest.rc.in ${CMAKE_BINARY_DIR}/generated/Manifest.rc @ONLY)

function(zubri_add_win32_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CONSOLE" "RC" "SOURCES;LIBRARIES")
  set(subsystem WIN32)
  if(arg_CONSOLE)
    set(subsystem "")
  endif()
  add_executable(${target} ${subsystem} ${arg_SOURCES} ${arg_RC} ${CMAKE_BINARY_DIR}/generated/Manifest.rc)
  # The .rc files are UTF-8; the manifest is rebuilt into the program when it changes.
  set_property(SOURCE ${arg_RC} APPEND_STRING PROPERTY COMPILE_FLAGS " --codepage=65001")
  set_property(SOURCE ${CMAKE_BINARY_DIR}/generated/Manifest.rc APPEND PROPERTY OBJECT_DEPENDS ${ZUBRI_PROGRAM_MANIFEST})
  # The product icon (packaging/zubri.ico) is found by name:  128 ICON "zubri.ico".
  target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${PROJECT_SOURCE_DIR}/packaging>)
  set_property(SOURCE ${arg_RC} APPEND PROPERTY OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/zubri.ico)
  target_link_libraries(${target} PRIVATE zubri_win32_window ${arg_LIBRARIES})
endfunction()

set(ZUBRI_WINE_DISPLAY_STATE ${CMAKE_BINARY_DIR}/wine-display)
set(ZUBRI_WINE_DISPLAY_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/wine-display.sh)
add_test(NAME wine_display_start COMMAND ${CMAKE_COMMAND} -E env ${ZUBRI_WINE_ENVIRONMENT}
         sh ${ZUBRI_WINE_DISPLAY_SCRIPT} start ${ZUBRI_WINE_DISPLAY_STATE} ${ZUBRI_WINE} ${ZUBRI_WINESERVER})
add_test(NAME wine_display_stop COMMAND ${CMAKE_COMMAND} -E env ${ZUBRI_WINE_ENVIRONMENT}
         sh ${ZUBRI_WINE_DISPLAY_SCRIPT} stop ${ZUBRI_WINE_DISPLAY_STATE} ${ZUBRI_WINE} ${ZUBRI_WINESERVER})
set_tests_properties(wine_display_start PROPERTIES FIXTURES_SETUP wine_display TIMEOUT 300)
set_tests_properties(wine_display_stop PROPERTIES FIXTURES_CLEANUP wine_display TIMEOUT 60)

function(zubri_add_wine_window_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "SCRIPT" "NAME;SCALE" "COMMAND;ENVIRONMENT;PROPERTIES")
  if(NOT arg_SCALE)
    set(arg_SCALE 100)
  endif()
  list(POP_FRONT arg_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  set(how run)
  if(arg_SCRIPT)
    set(how script)
  endif()
  add_test(NAME ${arg_NAME}
           COMMAND sh ${ZUBRI_WINE_DISPLAY_SCRIPT} ${how} ${ZUBRI_WINE_DISPLAY_STATE} ${arg_SCALE} ${ZUBRI_WINE}
                   ${program} ${arg_COMMAND})
  set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED wine_display TIMEOUT 300
                       ENVIRONMENT "${ZUBRI_WINE_ENVIRONMENT};ZUBRI_ARTIFACT_DIR=${CMAKE_CURRENT_BINARY_DIR};${arg_ENVIRONMENT}"
                       ${arg_PROPERTIES})
endfunction()
