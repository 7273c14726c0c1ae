// An LZMA1 codec independent of the LZMA SDK (liblzma's raw coder), to check that archives follow the
// format rather than our own encoder and decoder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zubri::testing {

// Decodes a raw LZMA1 stream without end marker to exactly unpackedSize bytes; nullopt when the
// stream is damaged, too short, or holds bytes after its end.
std::optional<std::vector<uint8_t>> RawLzmaDecode(const std::array<uint8_t, 5>& properties,
                                                  const std::vector<uint8_t>& packed, uint64_t unpackedSize);

struct RawLzmaStream {
    std::array<uint8_t, 5> properties{};
    std::vector<uint8_t> packed;
};

// Encodes with liblzma (lc 3, lp 0, pb 2, the given dictionary), without an end marker unless asked.
RawLzmaStream RawLzmaEncode(const std::vector<uint8_t>& data, uint32_t dictionarySize, bool endMarker = false);

} // namespace zubri::testing
