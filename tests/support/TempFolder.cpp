/*
 * Gives a test its own folder on disk and the content to fill it with. The constructor claims a
 * fresh folder, the MakeFile and MakeFolder calls create items below it, and the destructor hands
 * the path to RemoveTree. SampleBytes is separate and touches no files.
 */
#include "tests/support/TempFolder.h"

#include "platform/Platform.h"
#include "tests/support/ArchiveInspector.h"
#include "tests/support/Utf8Path.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace zubri::testing {

TempFolder::TempFolder()
{
    // A new folder of a random name, made only if absent (as mkdtemp does, on every system).
    std::random_device entropy;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const auto candidate =
            std::filesystem::temp_directory_path() / ("zubri-test-" + std::to_string(entropy()) + std::to_string(entropy()));
        // create_directory returns false for a folder that already exists, so a name in use leads
        // to another attempt instead of a shared folder.
        if (std::filesystem::create_directory(candidate)) path_ = Utf8Of(candidate);
    }
    if (path_.empty()) throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder()
{
    RemoveTree(path_);
}

void RemoveTree(const std::string& path)
{
    const platform::PathInfo info = platform::QueryPath(path);
    // The contents go first because remove deletes only empty folders. A symbolic link is not
    // entered, so just the link itself is removed.
    if (info.kind == platform::PathKind::Folder && !info.isSymlink)
        for (const std::string& name : platform::ListFolder(path).names) RemoveTree(path + "/" + name);
    // With an error code remove does not throw, which matters because the destructor runs this.
    std::error_code ignored;
    std::filesystem::remove(Utf8Path(path), ignored);
}

std::string TempFolder::MakeFile(const std::string& relative, const std::string& content) const
{
    return MakeFile(relative, std::vector<uint8_t>(content.begin(), content.end()));
}

std::string TempFolder::MakeFile(const std::string& relative, const std::vector<uint8_t>& content) const
{
    const std::string path = *this / relative;
    // Creates missing parents, so "a/b/c.txt" works in an empty folder.
    std::filesystem::create_directories(Utf8Path(path).parent_path());
    WriteWholeFile(path, content);
    return path;
}

std::string TempFolder::MakeFolder(const std::string& relative) const
{
    const std::string path = *this / relative;
    std::filesystem::create_directories(Utf8Path(path));
    return path;
}

std::vector<uint8_t> SampleBytes(size_t size, unsigned seed)
{
    static const char* const words[] = {"zubri ", "archive ", "packed ", "stream ", "folder ", "文件 ", "\n"};
    // The standard fixes the output sequence of mt19937, so the same seed and size give the same
    // bytes on every system.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        // About one step in four adds a random byte, and the others add a repeated word that
        // compresses well.
        if (random() % 4 == 0) {
            bytes.push_back(static_cast<uint8_t>(random()));
        } else {
            const std::string word = words[random() % 7];
            bytes.insert(bytes.end(), word.begin(), word.end());
        }
    }
    // The last word may overshoot: for size 10, "archive " and "zubri " make 14 bytes, cut back to
    // 10.
    bytes.resize(size);
    return bytes;
}

} // namespace zubri::testing
