# The LZMA SDK is a dependency installed by Debian's lzma-dev: its C sources live under
# /usr/include/lzma and are compiled here into a static library. The installed SDK has no
# multi-threaded match finder; ours (packer/matchfinder: LzFindMt.h and its helper thread) is built
# beside it, so the SDK is compiled with multi-threading (no _7ZIP_ST). Include the SDK's headers as
# <lzma/LzmaEnc.h>; /usr/include/lzma itself is never put on the include path (liblzma's headers live
# there too).
set(LZMA_SDK_DIR /usr/include/lzma CACHE PATH "Folder holding the LZMA SDK C sources")
foreach(src LzFind.c LzmaEnc.c LzmaDec.c)
  if(NOT EXISTS ${LZMA_SDK_DIR}/${src})
    message(FATAL_ERROR "${LZMA_SDK_DIR}/${src} is missing: run scripts/setup.sh (package lzma-dev)")
  endif()
endforeach()
find_package(Threads REQUIRED)

# Our code, compiled with the project's warnings (the SDK's own sources are compiled without).
set(ZUBRI_MATCHFINDER_DIR ${CMAKE_CURRENT_LIST_DIR}/../packer/matchfinder)
add_library(lzmasdk_matchfinder OBJECT
  ${ZUBRI_MATCHFINDER_DIR}/LzFindMt.cpp ${ZUBRI_MATCHFINDER_DIR}/PrefetchingBt4.cpp
  ${ZUBRI_MATCHFINDER_DIR}/ProcessorBudget.cpp)
target_include_directories(lzmasdk_matchfinder PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
set_target_properties(lzmasdk_matchfinder PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(lzmasdk_matchfinder PRIVATE -O2)

add_library(lzmasdk STATIC ${LZMA_SDK_DIR}/LzFind.c ${LZMA_SDK_DIR}/LzmaEnc.c ${LZMA_SDK_DIR}/LzmaDec.c
  $<TARGET_OBJECTS:lzmasdk_matchfinder>)
# LzmaEnc.c includes "LzFindMt.h": found in our folder, which holds nothing else the SDK could mistake.
target_include_directories(lzmasdk PRIVATE ${ZUBRI_MATCHFINDER_DIR})
# The match finder's helper thread is a platform::Thread, whose stack goes back when it is joined.
target_link_libraries(lzmasdk PUBLIC Threads::Threads zubri_platform)
set_target_properties(lzmasdk PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET default)
target_compile_options(lzmasdk PRIVATE -O2 -w)
# The decoder's loops unrolled: about 2.5% less processor time per byte decoded (measured in
# alternating pairs; -O3, link-time and profile-guided optimisation gave nothing measurable).
set_source_files_properties(${LZMA_SDK_DIR}/LzmaDec.c PROPERTIES COMPILE_OPTIONS -funroll-loops)
# The encoder with gcc's inlining limits raised, so that its range coder's bit encoder goes into each
# of its callers: packing many files about 3% faster, random bytes with one encoder 9% (alternating
# pairs; -O3 was slower). Other compilers (clang for the fuzzer) keep their own inlining.
if(CMAKE_C_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${LZMA_SDK_DIR}/LzmaEnc.c PROPERTIES COMPILE_OPTIONS
    "-finline-functions;--param=max-inline-insns-auto=60;--param=inline-unit-growth=200")
endif()
