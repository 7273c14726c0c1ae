// docs/FORMAT.md shows the bytes of a small archive; the writer must produce exactly those bytes, so the
// document cannot drift from what Zubri writes.
#include "PackTestSupport.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Utf8Path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace zubri::testing {
namespace {

struct DocumentedBytes {
    std::vector<uint8_t> bytes;
    std::string problem;   // empty when the block was read cleanly
};

// Reads the example block of the document: lines "offset  hex bytes  meaning", columns apart by two or
// more spaces, after the marker comment. Every line's offset must be where the bytes before it end.
DocumentedBytes ReadDocumentedExample(const std::string& path)
{
    std::ifstream document(path);
    if (!document) return {{}, "cannot read " + path};
    std::string line;
    while (std::getline(document, line) && line.find("<!-- example-archive") == std::string::npos) {}
    if (!std::getline(document, line) || line.rfind("```", 0) != 0) return {{}, "no code block after the marker"};
    std::getline(document, line);   // the column heads

    static const std::regex row(R"(^\s*(\d+)  +((?:[0-9A-F]{2} )*[0-9A-F]{2})(?:  +.*)?$)");
    DocumentedBytes result;
    while (std::getline(document, line) && line.rfind("```", 0) != 0) {
        std::smatch match;
        if (!std::regex_match(line, match, row)) return {{}, "unreadable line: " + line};
        if (std::stoul(match[1]) != result.bytes.size()) return {{}, "offset out of step: " + line};
        std::istringstream hex(match[2]);
        for (std::string pair; hex >> pair;) result.bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return result;
}

TEST(FormatDocument, ExampleArchiveIsWhatThePackerWrites)
{
    const DocumentedBytes documented = ReadDocumentedExample(ZUBRI_SOURCE_DIR "/docs/FORMAT.md");
    ASSERT_TRUE(documented.problem.empty()) << documented.problem;
    ASSERT_EQ(documented.bytes.size(), 78u);

    TempFolder temp;
    const std::string file = temp.MakeFile("docs/a.txt");
    const std::chrono::sys_seconds newYear2020{std::chrono::seconds(1577836800)};   // 2020-01-01 00:00:00 UTC
    std::filesystem::last_write_time(Utf8Path(file), std::chrono::file_clock::from_sys(newYear2020));
    RecordingObserver observer;
    PackJob job = SingleArchiveJob({temp / "docs"}, temp / "docs.zub", &observer);
    RunPackJob(job);

    EXPECT_EQ(ReadWholeFile(temp / "docs.zub"), documented.bytes);
}

} // namespace
} // namespace zubri::testing
