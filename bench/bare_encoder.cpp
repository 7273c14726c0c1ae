// The LZMA SDK encoder with the packer's settings and nothing around it: reads one file whole into
// memory and encodes it in memory. The baseline that zub's packing of one large file is held against.
//
//   bare_encoder [--mt] [--stream] FILE [STREAM]
//
// STREAM, when given, receives the encoded stream as bare_decoder reads it: the 5 property bytes, the
// unpacked size (8 bytes, little-endian) and the packed data.
//
// --mt gives the encoder the multi-threaded match finder and prints the processor seconds of the
// encoder's thread and of the match finder's thread: the larger of the two bounds the encoding's time
// on an otherwise idle machine, whatever else the machine runs while it is measured.
//
// --stream hands the encoder its input as zub does: through its input stream, 4 MiB a read, and its large
// blocks from the packer's own allocator (LargeBlockAllocator). With --mt, that is the path on which the
// match finder's thread shares the tree walks with the encoder's (which input in one piece never takes).
#include "packer/EncoderSettings.h"
#include "packer/EntryCompressor.h"

#include <lzma/LzmaEnc.h>

#include <algorithm>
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

struct MemoryInput {
    ISeqInStream vt;
    const std::vector<unsigned char>* data;
    size_t offset;

    static SRes Read(void* p, void* buffer, size_t* size)
    {
        auto* self = static_cast<MemoryInput*>(p);
        const size_t n = std::min({*size, size_t{4} << 20, self->data->size() - self->offset});
        std::memcpy(buffer, self->data->data() + self->offset, n);
        self->offset += n;
        *size = n;
        return SZ_OK;
    }
};

struct MemoryOutput {
    ISeqOutStream vt;
    std::vector<unsigned char>* packed;
    size_t used;

    static size_t Write(void* p, const void* buffer, size_t size)
    {
        auto* self = static_cast<MemoryOutput*>(p);
        if (size > self->packed->size() - self->used) return 0;
        std::memcpy(self->packed->data() + self->used, buffer, size);
        self->used += size;
        return size;
    }
};

double Seconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}

int main(int argc, char** argv)
{
    bool matchFinderThread = false;
    bool asStream = false;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--mt") == 0) {
            matchFinderThread = true;
        } else if (std::strcmp(argv[first], "--stream") == 0) {
            asStream = true;
        } else {
            break;
        }
    }
    if (argc - first != 1 && argc - first != 2) {
        std::fprintf(stderr, "usage: bare_encoder [--mt] [--stream] FILE [STREAM]\n");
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
    SRes res = SZ_OK;
    if (!asStream) {
        res = LzmaEncode(packed.data(), &packedSize, data.data(), data.size(), &props, properties, &propertiesSize, 0,
                         nullptr, &g_alloc, &g_alloc);
    } else {
        CLzmaEncHandle encoder = LzmaEnc_Create(&g_alloc);
        res = encoder == nullptr ? SZ_ERROR_MEM : LzmaEnc_SetProps(encoder, &props);
        if (res == SZ_OK) res = LzmaEnc_WriteProperties(encoder, properties, &propertiesSize);
        MemoryInput input{{&MemoryInput::Read}, &data, 0};
        MemoryOutput output{{&MemoryOutput::Write}, &packed, 0};
        if (res == SZ_OK) res = LzmaEnc_Encode(encoder, &output.vt, &input.vt, nullptr, &g_alloc, zubri::LargeBlockAllocator());
        if (encoder != nullptr) LzmaEnc_Destroy(encoder, &g_alloc, zubri::LargeBlockAllocator());
        packedSize = output.used;
    }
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
