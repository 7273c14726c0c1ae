// The LZMA SDK and our match finder as the Windows build compiles them (the SDK's headers take
// <windows.h> there, its thread and memory code differ): the encoder with the SDK's finder and with ours
// on its helper thread writes the same bytes, and the SDK's decoder gives the input back.
#include "packer/matchfinder/ProcessorBudget.h"

#include <gtest/gtest.h>

#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

void* Allocate(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
// The SDK hands the allocator object itself to both functions as their first argument. They ignore
// it because the C heap needs no state, so one global serves the encoder and the decoder.
ISzAlloc g_alloc{&Allocate, &Free};

struct MemoryInput {
    // Must stay the first member: the SDK knows only the address of vt and passes it back as p,
    // and Read casts that address to the whole object.
    ISeqInStream vt{&MemoryInput::Read};
    const std::vector<uint8_t>* data;
    size_t at = 0;

    static SRes Read(void* p, void* buffer, size_t* size)
    {
        auto* self = static_cast<MemoryInput*>(p);
        // Once at reaches the end, n is 0, and SZ_OK with a size of 0 is how the SDK learns that
        // the input is finished.
        const size_t n = std::min(*size, self->data->size() - self->at);
        std::copy_n(self->data->begin() + static_cast<std::ptrdiff_t>(self->at), n, static_cast<uint8_t*>(buffer));
        self->at += n;
        *size = n;
        return SZ_OK;
    }
};

struct MemoryOutput {
    ISeqOutStream vt{&MemoryOutput::Write};
    std::vector<uint8_t> bytes;

    static size_t Write(void* p, const void* data, size_t size)
    {
        auto* self = static_cast<MemoryOutput*>(p);
        const auto* from = static_cast<const uint8_t*>(data);
        self->bytes.insert(self->bytes.end(), from, from + size);
        // A count below size would tell the encoder that the write failed.
        return size;
    }
};

struct Packed {
    std::vector<uint8_t> properties;
    std::vector<uint8_t> bytes;
};

// The packer's settings: level 5, lc 3, lp 0, pb 2, BT4, 32 fast bytes, no end marker; two threads in
// the SDK's sense give the encoder our finder.
Packed Encode(const std::vector<uint8_t>& data, bool ourMatchFinder)
{
    CLzmaEncHandle encoder = LzmaEnc_Create(&g_alloc);
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    // 1 MiB, or 1048576 bytes; the samples of 3 << 19 = 1572864 bytes exceed it, so the window has
    // to slide.
    props.dictSize = 1 << 20;
    props.lc = 3;
    props.lp = 0;
    props.pb = 2;
    props.algo = 1;
    props.fb = 32;
    props.btMode = 1;
    props.numHashBytes = 4;
    props.mc = 32;
    props.writeEndMark = 0;
    props.numThreads = ourMatchFinder ? 2 : 1;
    Packed packed;
    packed.properties.resize(LZMA_PROPS_SIZE);
    // Capacity on the way in, bytes written on the way out.
    SizeT propertiesSize = packed.properties.size();
    EXPECT_EQ(LzmaEnc_SetProps(encoder, &props), SZ_OK);
    EXPECT_EQ(LzmaEnc_WriteProperties(encoder, packed.properties.data(), &propertiesSize), SZ_OK);
    // Keeps a pointer to the caller's data, which must outlive the encoding; at starts from 0.
    MemoryInput in{{&MemoryInput::Read}, &data};
    MemoryOutput out;
    EXPECT_EQ(LzmaEnc_Encode(encoder, &out.vt, &in.vt, nullptr, &g_alloc, &g_alloc), SZ_OK);
    LzmaEnc_Destroy(encoder, &g_alloc, &g_alloc);
    packed.bytes = std::move(out.bytes);
    return packed;
}

// The stream has no end marker and does not carry its length, so the caller must give the exact
// unpacked size.
std::vector<uint8_t> Decode(const Packed& packed, size_t size)
{
    std::vector<uint8_t> data(size);
    SizeT outSize = size;
    SizeT inSize = packed.bytes.size();
    ELzmaStatus status;
    const SRes result = LzmaDecode(data.data(), &outSize, packed.bytes.data(), &inSize, packed.properties.data(),
                                   LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &g_alloc);
    EXPECT_EQ(result, SZ_OK);
    EXPECT_EQ(outSize, size);
    // Bytes left over after the last output byte would show here, since LZMA_FINISH_ANY alone does
    // not reject them.
    EXPECT_EQ(inSize, packed.bytes.size());
    data.resize(outSize);
    return data;
}

std::vector<uint8_t> Sample(size_t size, bool compressible)
{
    // The fixed seed makes each call with the same arguments return the same bytes, so a failure
    // can be repeated.
    std::mt19937 random(5);
    std::vector<uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(compressible ? 'a' + random() % 4 : random());
    return bytes;
}

TEST(LzmaSdk, OurMatchFinderOnItsThreadWritesTheSdkFindersBytesAndTheDecoderReadsThemBack)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {'z'}},
        {"text beyond the dictionary", Sample(3 << 19, true)},
        {"incompressible", Sample(300 << 10, false)},
    };
    for (const Case& c : cases) {
        const Packed sdk = Encode(c.data, false);
        const Packed ours = Encode(c.data, true);
        EXPECT_EQ(ours.properties, sdk.properties) << c.name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the case name, not the contents of
        // both vectors.
        EXPECT_TRUE(ours.bytes == sdk.bytes) << c.name;
        EXPECT_TRUE(Decode(ours, c.data.size()) == c.data) << c.name;
    }
}

TEST(LzmaSdk, HelperThreadOnAProcessorBudgetGivesTheSameBytes)
{
    const auto data = Sample(3 << 19, true);
    // Encoded before the scope below exists, so the two runs differ only in the budget.
    const Packed alone = Encode(data, true);
    zubri::ProcessorBudget processors(2);
    // Declared after processors and so destroyed before it, which keeps its pointer valid.
    zubri::ScopedHelperBudget scope(&processors);
    EXPECT_TRUE(Encode(data, true).bytes == alone.bytes);
}

} // namespace
