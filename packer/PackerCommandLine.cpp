#include "packer/PackerCommandLine.h"

#include <filesystem>

namespace zubri {
namespace {

// The item a path names, absolute and without "." or ".." steps or a trailing "/" (a root, "/" or "C:/",
// stays). Paths are UTF-8 on both systems, and "/" separates them (Windows' command line arrives so).
std::string ItemPath(const std::string& path, const std::string& currentFolder)
{
    const auto fromUtf8 = [](const std::string& text) { return std::filesystem::path(std::u8string(text.begin(), text.end())); };
    std::filesystem::path item = fromUtf8(path);
    if (item.is_relative()) item = fromUtf8(currentFolder) / item;
    const std::u8string generic = item.lexically_normal().generic_u8string();
    std::string normal(generic.begin(), generic.end());
    const auto isRoot = [](const std::string& p) { return p == "/" || (p.size() == 3 && p[1] == ':' && p[2] == '/'); };
    while (normal.size() > 1 && normal.back() == '/' && !isRoot(normal)) normal.pop_back();
    return normal;
}

} // namespace

PackerArguments ParsePackerArguments(const std::vector<std::string>& arguments, const std::string& currentFolder)
{
    PackerArguments parsed;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && IsHelpOption(argument)) {
            parsed.action = PackerArguments::Action::Help;
            return parsed;
        } else if (!optionsEnded && argument.starts_with('-')) {
            parsed.action = PackerArguments::Action::Refuse;
            parsed.error = "unknown option " + argument;
            return parsed;
        } else if (!argument.empty()) {
            parsed.items.push_back(ItemPath(argument, currentFolder));
        }
    }
    return parsed;
}

} // namespace zubri
