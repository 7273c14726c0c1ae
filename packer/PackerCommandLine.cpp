#include "packer/PackerCommandLine.h"

#include <filesystem>

namespace zubri {
namespace {

// The item a path names, absolute and without "." or ".." steps or a trailing "/" (the root stays "/").
std::string ItemPath(const std::string& path, const std::string& currentFolder)
{
    std::filesystem::path item(path);
    if (item.is_relative()) item = std::filesystem::path(currentFolder) / item;
    std::string normal = item.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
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
