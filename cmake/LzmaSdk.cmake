# The LZMA SDK is a dependency installed by Debian's lzma-dev: its C sources live under
# /usr/include/lzma and are compiled here into a static library. The installed SDK has no
# multi-threaded match finder, hence _7ZIP_ST. Include its headers as <lzma/LzmaEnc.h>;
# /usr/include/lzma itself is never put on the include path (liblzma's headers live there too).
set(LZMA_SDK_DIR /usr/include/lzma CACHE PATH "Folder holding the LZMA SDK C sources")
foreach(src LzFind.c LzmaEnc.c LzmaDec.c)
  if(NOT EXISTS ${LZMA_SDK_DIR}/${src})
    message(FATAL_ERROR "${LZMA_SDK_DIR}/${src} is missing: run scripts/setup.sh (package lzma-dev)")
  endif()
endforeach()
add_library(lzmasdk STATIC ${LZMA_SDK_DIR}/LzFind.c ${LZMA_SDK_DIR}/LzmaEnc.c ${LZMA_SDK_DIR}/LzmaDec.c)
target_compile_definitions(lzmasdk PUBLIC _7ZIP_ST)
set_target_properties(lzmasdk PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET default)
target_compile_options(lzmasdk PRIVATE -O2 -w)
