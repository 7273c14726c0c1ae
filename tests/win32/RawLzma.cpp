// The raw LZMA1 codec of the tests in the Windows build, where liblzma is not built: the LZMA SDK's own
// one-call coder (not the packer's encoder settings or its match finder, nor the unpacker's decoder
// loop). The independent check against liblzma stays with the Linux run.
#include "tests/support/RawLzma.h"

#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include <cstdlib>
#include <stdexcept>

namespace zubri::testing {
namespace {

void* Allocate(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc g_alloc{&Allocate, &Free};

} // namespace

std::optional<std::vector<uint8_t>> RawLzmaDecode(const std::array<uint8_t, 5>& properties,
                                                  const std::vector<uint8_t>& packed, uint64_t unpackedSize)
{
    if (properties[0] >= 9 * 5 * 5) return std::nullopt;
    std::vector<uint8_t> out(static_cast<size_t>(unpackedSize));
    SizeT produced = out.size();
    SizeT used = packed.size();
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result = LzmaDecode(out.data(), &produced, packed.data(), &used, properties.data(), LZMA_PROPS_SIZE,
                                   LZMA_FINISH_END, &status, &g_alloc);
    // No end marker allowed, every packed byte used, exactly the unpacked size.
    if (result != SZ_OK || status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || used != packed.size() ||
        produced != unpackedSize)
        return std::nullopt;
    return out;
}

RawLzmaStream RawLzmaEncode(const std::vector<uint8_t>& data, uint32_t dictionarySize, bool endMarker)
{
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = dictionarySize;
    props.lc = 3;
    props.lp = 0;
    props.pb = 2;
    props.numThreads = 1;
    RawLzmaStream result;
    result.packed.resize(data.size() + data.size() / 2 + 4096);
    SizeT packedSize = result.packed.size();
    SizeT propertiesSize = result.properties.size();
    const SRes encoded = LzmaEncode(result.packed.data(), &packedSize, data.data(), data.size(), &props,
                                    result.properties.data(), &propertiesSize, endMarker ? 1 : 0, nullptr, &g_alloc,
                                    &g_alloc);
    if (encoded != SZ_OK) throw std::runtime_error("LzmaEncode");
    result.packed.resize(packedSize);
    return result;
}

} // namespace zubri::testing
