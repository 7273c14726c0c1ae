// zub: the command-line front end over the packing and extraction engines.
#include "cli/Commands.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "Usage:\n"
    "  zub pack [-o ARCHIVE] [-f] PATH...   pack all PATHs into one archive\n"
    "  zub pack --each FOLDER               pack every item of FOLDER into an archive of its own\n"
    "      --ad-page-id N --user-id N       header IDs (default 8 and 6)\n"
    "      -j N                             use at most N processors for encoding (default: all);\n"
    "                                       -j 1 encodes one file at a time on one processor\n"
    "  zub unpack [--new-folder] ARCHIVE... extract each archive into the folder that holds it,\n"
    "                                       or into a new folder named after it\n"
    "  zub list ARCHIVE...                  show each archive's header and entries\n"
    "  zub test ARCHIVE...                  decode every entry without writing anything\n"
    "\n"
    "Exit status: 0 all done; 1 done, but items were left out, damaged or left untouched; 2 nothing done.\n";

using Command = std::function<int(const std::vector<std::string>&)>;

const std::map<std::string, Command>& CommandTable()
{
    static const std::map<std::string, Command> table = {
        {"pack", zubri::cli::RunPackCommand},
        {"unpack", zubri::cli::RunUnpackCommand},
        {"list", zubri::cli::RunListCommand},
        {"test", zubri::cli::RunTestCommand},
    };
    return table;
}

} // namespace

namespace zubri::cli {

void PrintError(const std::string& message)
{
    std::fprintf(stderr, "zub: %s\n", message.c_str());
}

} // namespace zubri::cli

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? zubri::cli::kExitFailed : zubri::cli::kExitOk;
    }
    const auto& table = CommandTable();
    const auto command = table.find(args[0]);
    if (command == table.end()) {
        zubri::cli::PrintError("unknown command '" + args[0] + "'");
        std::fputs(kUsage, stderr);
        return zubri::cli::kExitFailed;
    }
    args.erase(args.begin());
    return command->second(args);
}
