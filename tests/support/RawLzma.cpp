/*
 * Wraps liblzma's raw LZMA1 coder in two one-shot calls that work on whole buffers. Both describe
 * the stream through the extended LZMA1 filter, which takes the unpacked size from the caller
 * because raw data carries no header. The five property bytes travel beside the packed data:
 * RawLzmaEncode produces them and RawLzmaDecode turns them back into coder options. Decoding
 * reports bad data as nullopt, while encoding throws.
 */
#include "tests/support/RawLzma.h"

#include <lzma.h>

#include <stdexcept>

namespace zubri::testing {
namespace {

lzma_options_lzma OptionsFromProperties(const std::array<uint8_t, 5>& properties)
{
    lzma_options_lzma options{};
    // The first byte packs three values as (pb * 5 + lp) * 9 + lc. For 93, the remainder by 9
    // gives lc 3, then 10 gives lp 0 and pb 2.
    unsigned d = properties[0];
    options.lc = d % 9;
    d /= 9;
    options.lp = d % 5;
    options.pb = d / 5;
    options.dict_size = properties[1] | properties[2] << 8 | properties[3] << 16 | uint32_t(properties[4]) << 24;
    // liblzma refuses dictionaries below its minimum, and a larger one decodes the same stream.
    if (options.dict_size < LZMA_DICT_SIZE_MIN) options.dict_size = LZMA_DICT_SIZE_MIN;
    return options;
}

} // namespace

std::optional<std::vector<uint8_t>> RawLzmaDecode(const std::array<uint8_t, 5>& properties,
                                                  const std::vector<uint8_t>& packed, uint64_t unpackedSize)
{
    // The largest valid byte is (4 * 5 + 4) * 9 + 8 = 224.
    if (properties[0] >= 9 * 5 * 5) return std::nullopt;
    lzma_options_lzma options = OptionsFromProperties(properties);
    options.ext_flags = 0;   // no end marker allowed
    options.ext_size_low = static_cast<uint32_t>(unpackedSize);
    options.ext_size_high = static_cast<uint32_t>(unpackedSize >> 32);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return std::nullopt;
    // The spare byte keeps the output buffer non-empty even when the unpacked size is 0.
    std::vector<uint8_t> out(static_cast<size_t>(unpackedSize) + 1);
    stream.next_in = packed.data();
    stream.avail_in = packed.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    const size_t produced = out.size() - stream.avail_out;
    const bool allInputUsed = stream.avail_in == 0;
    lzma_end(&stream);
    // Reaching the end is not enough: leftover input means bytes after the stream, and the count
    // must match exactly.
    if (ret != LZMA_STREAM_END || !allInputUsed || produced != unpackedSize) return std::nullopt;
    out.resize(produced);
    return out;
}

RawLzmaStream RawLzmaEncode(const std::vector<uint8_t>& data, uint32_t dictionarySize, bool endMarker)
{
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 5)) throw std::runtime_error("lzma preset");
    options.dict_size = dictionarySize;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    // Both halves at their maximum mean an unknown size, so the end marker has to close the
    // stream.
    options.ext_size_low = endMarker ? UINT32_MAX : static_cast<uint32_t>(data.size());
    options.ext_size_high = endMarker ? UINT32_MAX : static_cast<uint32_t>(uint64_t(data.size()) >> 32);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder");
    RawLzmaStream result;
    // The single lzma_code call must fit all its output here, since a full buffer ends in the
    // exception below. For 1000 bytes of data the room is 1000 + 500 + 4096 = 5596.
    result.packed.resize(data.size() + data.size() / 2 + 4096);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = result.packed.data();
    stream.avail_out = result.packed.size();
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    result.packed.resize(result.packed.size() - stream.avail_out);
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma_code");

    result.properties[0] = static_cast<uint8_t>((2 * 5 + 0) * 9 + 3);
    // The dictionary size is stored lowest byte first: 65536 becomes 0, 0, 1, 0.
    for (int i = 0; i < 4; ++i) result.properties[1 + i] = static_cast<uint8_t>(dictionarySize >> (8 * i));
    return result;
}

} // namespace zubri::testing
