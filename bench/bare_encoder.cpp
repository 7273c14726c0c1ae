// The LZMA SDK encoder with the packer's settings and nothing around it: reads one file whole into
// memory and encodes it in memory. The baseline that zub's packing of one large file is held against.
//
//   bare_encoder [--mt] FILE [STREAM]
//
// STREAM, when given, receives the encoded stream as bare_decoder reads it: the 5 property bytes, the
// unpacked size (8 bytes, little-endian) and the packed data.
//
// --mt gives the encoder the multi-threaded match finder and prints the processor seconds of the
// encoder's thread and of the match finder's thread: the larger of the two bounds the encoding's time
// on an otherwise idle machine, whatever else the machine runs while it is measured.
#include "packer/EncoderSettings.h"
#include "packer/EntryCompressor.h"

#include <lzma/LzmaEnc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <vector>

namespace {
void* Alloc(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {Alloc, Free};

double Seconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}

int main(int argc, char** argv)
{
    const bool matchFinderThread = argc > 1 && std::strcmp(argv[1], "--mt") == 0;
    const int first = matchFinderThread ? 2 : 1;
    if (argc - first != 1 && argc - first != 2) {
        std::fprintf(stderr, "usage: bare_encoder [--mt] FILE [STREAM]\n");
        return 2;
    }
    const char* streamPath = argc - first == 2 ? argv[first + 1] : nullptr;
    std::ifstream in(argv[first], std::ios::binary);
    const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    const auto start = std::chrono::steady_clock::now();
    rusage before{}, process{}, thread{};
    getrusage(RUSAGE_SELF, &before);
    CLzmaEncProps props = zubri::EncoderSettings(data.size(), matchFinderThread);
    std::vector<unsigned char> packed(data.size() + data.size() / 2 + (1 << 16));
    SizeT packedSize = packed.size();
    unsigned char properties[LZMA_PROPS_SIZE];
    SizeT propertiesSize = sizeof properties;
    const SRes res = LzmaEncode(packed.data(), &packedSize, data.data(), data.size(), &props, properties,
                                &propertiesSize, 0, nullptr, &g_alloc, &g_alloc);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &process);
    getrusage(RUSAGE_THREAD, &thread);
    if (res != SZ_OK) {
        std::fprintf(stderr, "bare_encoder: error %d\n", res);
        return 1;
    }
    if (streamPath != nullptr) {
        std::ofstream out(streamPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(properties), static_cast<std::streamsize>(propertiesSize));
        for (int i = 0; i < 8; ++i) out.put(static_cast<char>(static_cast<uint64_t>(data.size()) >> (8 * i)));
        out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packedSize));
        if (!out) {
            std::fprintf(stderr, "bare_encoder: cannot write %s\n", streamPath);
            return 1;
        }
    }
    std::printf("%zu bytes -> %zu bytes in %.2f s\n", data.size(), static_cast<size_t>(packedSize), seconds);
    if (matchFinderThread) {
        const double encoder = Seconds(thread) - Seconds(before);   // this thread read the file before
        const double finder = Seconds(process) - Seconds(thread);
        std::printf("processor seconds: encoder's thread %.2f, match finder's thread %.2f\n", encoder, finder);
    }
    return 0;
}
