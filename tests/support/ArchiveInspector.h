// Parses a whole archive file into its header and records, for tests that check what a writer wrote.
#pragma once

#include "archive/ArchiveFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zubri::testing {

struct InspectedRecord {
    std::string name;          // as stored (GBK bytes, backslashes)
    uint8_t kind = 0;
    archive::FileRecordFields fields;   // files only
    std::vector<uint8_t> packed;        // files only
};

struct InspectedArchive {
    archive::ArchiveHeader header;
    std::vector<InspectedRecord> records;
};

std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// nullopt (with a GoogleTest failure naming the problem) when the bytes are not a complete archive.
std::optional<InspectedArchive> InspectArchive(const std::vector<uint8_t>& bytes);
std::optional<InspectedArchive> InspectArchiveFile(const std::string& path);

// Checks that every file record decodes (independently of our decoder) to its unpacked size; returns
// the decoded contents by record index (empty for folders).
std::vector<std::vector<uint8_t>> DecodeAll(const InspectedArchive& archive);

} // namespace zubri::testing
