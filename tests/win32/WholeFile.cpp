// Whole-file reads and writes for the tests' temporary folders in the Windows build, where the rest of
// the archive inspector (an independent codec over liblzma) is not built.
#include "tests/support/ArchiveInspector.h"

#include <fstream>
#include <iterator>

namespace zubri::testing {

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace zubri::testing
