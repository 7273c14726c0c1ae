// A temporary folder for one test, removed with everything below it when the test ends.
#pragma once

#include <string>
#include <vector>

namespace zubri::testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, without a trailing "/".
    const std::string& Path() const { return path_; }
    // Path() + "/" + relative.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Creates a file (and the folders above it) holding the bytes.
    std::string MakeFile(const std::string& relative, const std::string& content = {}) const;
    std::string MakeFile(const std::string& relative, const std::vector<uint8_t>& content) const;
    std::string MakeFolder(const std::string& relative) const;

private:
    std::string path_;
};

// Removes a file, or a folder with everything below it (never through a symbolic link); nothing happens
// to what cannot be removed. Listed through the platform layer, which takes paths of any length on
// Windows too (std::filesystem's listing there stops at 260 characters).
void RemoveTree(const std::string& path);

// Deterministic bytes that compress somewhat, like real files.
std::vector<uint8_t> SampleBytes(size_t size, unsigned seed = 1);

} // namespace zubri::testing
