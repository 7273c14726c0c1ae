# The Windows build (cmake/MinGW-w64.cmake, scripts/build-win.sh): GoogleTest compiled from Debian's
# sources, and every test run under Wine.
#
# Wine runs in a prefix of its own inside the build folder. The test wine_start creates it (about 16 s the
# first time) and keeps one wineserver running for all tests; wine_stop ends that server after the last
# test. Both are CTest fixtures, so `ctest -R NAME` brings them along.

# The LZMA SDK's C sources and headers live under /usr/include/lzma, which a cross build must not put on
# its include path (glibc's headers are there): a folder of the build holds only a link `lzma` to them.
set(ZUBRI_SDK_INCLUDE_DIR ${CMAKE_BINARY_DIR}/lzma-sdk-include)
file(MAKE_DIRECTORY ${ZUBRI_SDK_INCLUDE_DIR})
file(CREATE_LINK ${LZMA_SDK_DIR} ${ZUBRI_SDK_INCLUDE_DIR}/lzma SYMBOLIC)
target_include_directories(lzmasdk_matchfinder SYSTEM PUBLIC ${ZUBRI_SDK_INCLUDE_DIR})
target_include_directories(lzmasdk SYSTEM PUBLIC ${ZUBRI_SDK_INCLUDE_DIR})

set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")
if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "${GOOGLETEST_SOURCE_DIR} is missing: run scripts/setup.sh (package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set(GTest_FOUND TRUE)

find_program(ZUBRI_WINE wine REQUIRED)
find_program(ZUBRI_WINESERVER wineserver REQUIRED)
set(ZUBRI_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Wine shows the Linux file system as drive Z:: a path of the build that a test program opens itself.
set(ZUBRI_WINE_DRIVE Z:)
# No Mono or Gecko installer prompts while the prefix is made: the tests need neither.
set(ZUBRI_WINE_ENVIRONMENT WINEPREFIX=${ZUBRI_WINEPREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
# Every target made from here on runs under Wine when CTest (or gtest discovery) starts it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${ZUBRI_WINE_ENVIRONMENT} ${ZUBRI_WINE})

add_test(NAME wine_start COMMAND ${CMAKE_COMMAND} -E env ${ZUBRI_WINE_ENVIRONMENT}
         sh ${PROJECT_SOURCE_DIR}/scripts/wine-server.sh start ${ZUBRI_WINE} ${ZUBRI_WINESERVER})
add_test(NAME wine_stop COMMAND ${CMAKE_COMMAND} -E env ${ZUBRI_WINE_ENVIRONMENT}
         sh ${PROJECT_SOURCE_DIR}/scripts/wine-server.sh stop ${ZUBRI_WINE} ${ZUBRI_WINESERVER})
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# A GoogleTest program run whole under Wine as one test (starting Wine per test case would cost more
# than the cases themselves).
function(zubri_add_wine_gtest target)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 900 ${ARGN})
endfunction()

# The Win32 window programs and their window tests on an X display of their own.
include(${PROJECT_SOURCE_DIR}/cmake/Win32Programs.cmake)
