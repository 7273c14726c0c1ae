// Bare LzmaDec from memory: the ceiling that zub's extraction of one large file is held against.
// Reads a raw stream (5 property bytes, 8 bytes of unpacked size, the packed data; as written by
// `bare_encoder FILE STREAM`) whole into memory and decodes it into one output buffer; nothing is written.
//
//   bare_decoder STREAM
#include <lzma/LzmaDec.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {
void* Alloc(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {Alloc, Free};

constexpr size_t kHeaderSize = LZMA_PROPS_SIZE + 8;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_decoder STREAM\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (stream.size() < kHeaderSize) {
        std::fprintf(stderr, "bare_decoder: %s is no stream\n", argv[1]);
        return 1;
    }
    uint64_t unpackedSize = 0;
    for (int i = 7; i >= 0; --i) unpackedSize = unpackedSize << 8 | stream[LZMA_PROPS_SIZE + i];
    std::vector<unsigned char> output(unpackedSize);

    const auto start = std::chrono::steady_clock::now();
    SizeT outSize = output.size();
    SizeT inSize = stream.size() - kHeaderSize;
    ELzmaStatus status;
    const SRes res = LzmaDecode(output.data(), &outSize, stream.data() + kHeaderSize, &inSize, stream.data(),
                                LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &g_alloc);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (res != SZ_OK || outSize != unpackedSize) {
        std::fprintf(stderr, "bare_decoder: error %d\n", res);
        return 1;
    }
    std::printf("%zu bytes -> %zu bytes in %.2f s\n", static_cast<size_t>(inSize), static_cast<size_t>(outSize),
                seconds);
    return 0;
}
