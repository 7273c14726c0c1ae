// The LZMA SDK encoder with the packer's settings and nothing around it: reads one file whole into
// memory and encodes it in memory. The baseline that zub's packing of one large file is held against.
#include "packer/EntryCompressor.h"

#include <lzma/LzmaEnc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {
void* Alloc(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {Alloc, Free};
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_encoder FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    const auto start = std::chrono::steady_clock::now();
    CLzmaEncProps props = zubri::EncoderSettings(data.size());
    props.numThreads = 1;
    std::vector<unsigned char> packed(data.size() + data.size() / 2 + (1 << 16));
    SizeT packedSize = packed.size();
    unsigned char properties[LZMA_PROPS_SIZE];
    SizeT propertiesSize = sizeof properties;
    const SRes res = LzmaEncode(packed.data(), &packedSize, data.data(), data.size(), &props, properties,
                                &propertiesSize, 0, nullptr, &g_alloc, &g_alloc);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (res != SZ_OK) {
        std::fprintf(stderr, "bare_encoder: error %d\n", res);
        return 1;
    }
    std::printf("%zu bytes -> %zu bytes in %.2f s\n", data.size(), static_cast<size_t>(packedSize), seconds);
    return 0;
}
