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

// Deterministic bytes that compress somewhat, like real files.
std::vector<uint8_t> SampleBytes(size_t size, unsigned seed = 1);

} // namespace zubri::testing
