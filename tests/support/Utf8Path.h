// Paths in the tests are UTF-8 strings, as everywhere in Zubri; std::filesystem takes a narrow string
// in the system's code page on Windows, so the tests cross over through these two.
#pragma once

#include <filesystem>
#include <string>

namespace zubri::testing {

inline std::filesystem::path Utf8Path(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// With "/" between components on every system.
inline std::string Utf8Of(const std::filesystem::path& path)
{
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

} // namespace zubri::testing
