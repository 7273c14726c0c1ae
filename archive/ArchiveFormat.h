// The .zub archive format: constants and record layouts shared by the writer and the reader.
//
//   header        "XIAR", u16 version (1), i32 ad page ID, i32 user ID, u64 archive total   (22 bytes)
//   records       u16 name length, name bytes, u8 kind
//                 a file continues: u64 modification time (file-time), u64 unpacked size,
//                 u64 packed size, 5 LZMA property bytes, packed-size bytes of raw LZMA1 data
//   end marker    0xFFFF where the next name length would stand
//
// All integers are little-endian and unaligned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zubri::archive {

inline constexpr std::array<uint8_t, 4> kSignature = {'X', 'I', 'A', 'R'};
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderIdsSize = 14;     // signature, version, ad page ID, user ID
inline constexpr size_t kHeaderSize = 22;        // ... and the archive total
inline constexpr uint16_t kEndMarker = 0xFFFF;
inline constexpr uint8_t kKindFolder = 0;
inline constexpr uint8_t kKindFile = 1;
inline constexpr size_t kPropertiesSize = 5;
inline constexpr size_t kFileFieldsSize = 8 + 8 + 8 + kPropertiesSize;  // after the kind byte
inline constexpr size_t kMaxNameBytes = 259;     // longest name a reader accepts
inline constexpr char kSeparator = '\\';
inline constexpr std::string_view kExtension = ".zub";

// The stream of an empty file: properties are written separately, these are its packed bytes.
inline constexpr std::array<uint8_t, 5> kEmptyStream = {0, 0, 0, 0, 0};

template <typename T>
inline void StoreLE(uint8_t* out, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

template <typename T>
inline T LoadLE(const uint8_t* in)
{
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return static_cast<T>(value);
}

struct ArchiveHeader {
    uint16_t version = kVersion;
    int32_t adPageId = 0;
    int32_t userId = 0;
    uint64_t total = 0;
};

// The first 14 bytes of the header; the archive total follows once the inputs are measured.
inline std::array<uint8_t, kHeaderIdsSize> EncodeHeaderIds(const ArchiveHeader& header)
{
    std::array<uint8_t, kHeaderIdsSize> bytes{};
    std::memcpy(bytes.data(), kSignature.data(), kSignature.size());
    StoreLE<uint16_t>(bytes.data() + 4, header.version);
    StoreLE<int32_t>(bytes.data() + 6, header.adPageId);
    StoreLE<int32_t>(bytes.data() + 10, header.userId);
    return bytes;
}

// Reads the first 14 bytes; false when the signature does not match.
inline bool DecodeHeaderIds(const uint8_t* bytes, ArchiveHeader& header)
{
    if (std::memcmp(bytes, kSignature.data(), kSignature.size()) != 0) return false;
    header.version = LoadLE<uint16_t>(bytes + 4);
    header.adPageId = LoadLE<int32_t>(bytes + 6);
    header.userId = LoadLE<int32_t>(bytes + 10);
    return true;
}

// The fixed fields of a file record that follow its kind byte.
struct FileRecordFields {
    uint64_t modificationTime = 0;
    uint64_t unpackedSize = 0;
    uint64_t packedSize = 0;
    std::array<uint8_t, kPropertiesSize> properties{};
};

inline FileRecordFields DecodeFileRecordFields(const uint8_t* bytes)
{
    FileRecordFields fields;
    fields.modificationTime = LoadLE<uint64_t>(bytes);
    fields.unpackedSize = LoadLE<uint64_t>(bytes + 8);
    fields.packedSize = LoadLE<uint64_t>(bytes + 16);
    std::memcpy(fields.properties.data(), bytes + 24, kPropertiesSize);
    return fields;
}

// Offsets inside the file fields, for the writer's back-patching.
inline constexpr size_t kUnpackedSizeOffset = 8;
inline constexpr size_t kPackedSizeOffset = 16;

} // namespace zubri::archive
