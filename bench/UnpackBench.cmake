# Extraction speed, memory and re-extraction against their baselines: build/bin/unpack_bench [SIZE_MIB].
add_executable(unpack_bench ${CMAKE_CURRENT_LIST_DIR}/unpack_bench.cpp)
target_include_directories(unpack_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(unpack_bench PRIVATE zubri_unpacker_engine zubri_packer_engine)
