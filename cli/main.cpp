// zub: the command-line front end over the packing and extraction engines.
#include "cli/Commands.h"
#include "platform/InterruptCleanup.h"
#include "platform/ProgramArguments.h"
#include "unpacker/EntryDecoder.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The defaults quoted here are plain text and do not follow the constants in the code; the IDs 8
// and 6 come from cli/PackCommand.cpp.
const char* const kUsage =
    "Usage:\n"
    "  zub pack [-o ARCHIVE] [-f] PATH...   pack all PATHs into one archive\n"
    "  zub pack --each FOLDER               pack every item of FOLDER into an archive of its own\n"
    "      --ad-page-id N --user-id N       header IDs (default 8 and 6)\n"
    "      -j N                             use at most N processors for encoding (default: all);\n"
    "                                       -j 1 encodes one file at a time on one processor\n"
    "  zub unpack [--new-folder] ARCHIVE... extract each archive into the folder that holds it,\n"
    "                                       or into a new folder named after it\n"
    "      -C DIR                           extract into DIR instead (made if missing)\n"
    "      -j N                             files decoded at once (default: one per processor)\n"
    "  zub list ARCHIVE...                  show each archive's header and entries\n"
    "  zub test [-j N] ARCHIVE...           decode every entry without writing anything\n"
    "  zub --memory-limit SIZE COMMAND ...  refuse entries whose dictionary needs more than SIZE\n"
    "                                       (all decoders' dictionaries together stay within it)\n"
    "                                       (bytes, or with K, M or G; default 256M)\n"
    "  zub --version                        show the version\n"
    "\n"
    "Exit status: 0 all done; 1 done, but items were left out, damaged or left untouched; 2 nothing done.\n";

using Command = std::function<int(const std::vector<std::string>&)>;

const std::map<std::string, Command>& CommandTable()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. A new command needs an entry here and a line in kUsage.
    static const std::map<std::string, Command> table = {
        {"pack", zubri::cli::RunPackCommand},
        {"unpack", zubri::cli::RunUnpackCommand},
        {"list", zubri::cli::RunListCommand},
        {"test", zubri::cli::RunTestCommand},
    };
    return table;
}

// "268435456", "256M", "1G": bytes, or KiB, MiB or GiB with a suffix.
std::optional<uint64_t> ParseSize(const std::string& text)
{
    // "256M" is read as 256 with the suffix "M" and gives 256 << 20 = 268435456. "1.5G" stops at
    // the dot, and the remaining ".5G" is no known suffix, so it is refused; so is a lower-case
    // "256m".
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    const std::string suffix(end, text.data() + text.size());
    const std::map<std::string, unsigned> shifts = {{"", 0}, {"K", 10}, {"M", 20}, {"G", 30}};
    const auto shift = shifts.find(suffix);
    // Refuses a value whose shift would lose high bits: with "G" the largest accepted number is
    // 17179869183, which is UINT64_MAX >> 30.
    if (shift == shifts.end() || value > (UINT64_MAX >> shift->second)) return std::nullopt;
    return value << shift->second;
}

} // namespace

namespace zubri::cli {

void PrintError(const std::string& message)
{
    // The message is passed as an argument and not as the format, so a percent sign in a file name
    // prints as itself. Nothing is escaped here; that is up to the caller.
    std::fprintf(stderr, "zub: %s\n", message.c_str());
}

} // namespace zubri::cli

// Handles the global options first and then hands the remaining arguments to one command, whose
// result becomes the exit status. Global options count only in front of the command: "zub pack
// --help" reaches the parser of pack, which reports an unknown option.
int main(int argc, char** argv)
{
    // UTF-8 in and out, also where the system's own arguments and console use another code page.
    zubri::platform::UseUtf8Console();
    std::vector<std::string> args = zubri::platform::ProgramArguments(argc, argv);
    // Drops the program's own name; the check covers a start with no arguments at all, not even
    // that name.
    if (!args.empty()) args.erase(args.begin());
    if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        // Help that was asked for goes to stdout with status 0; a bare "zub" is a usage error, so
        // the same text goes to stderr with status 2.
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? zubri::cli::kExitFailed : zubri::cli::kExitOk;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        std::printf("zub %s\n", ZUBRI_VERSION);
        return zubri::cli::kExitOk;
    }
    if (args[0] == "--memory-limit") {
        const auto limit = args.size() > 1 ? ParseSize(args[1]) : std::nullopt;
        // Covers a missing size, one ParseSize refuses, and zero.
        if (!limit || *limit == 0) {
            zubri::cli::PrintError("--memory-limit needs a size such as 512M or 2G");
            return zubri::cli::kExitFailed;
        }
        // Set before a command runs, so it is in force by the time the first entry is decoded.
        zubri::EntryDecoder::SetMemoryLimit(*limit);
        // Removes the option and its size; a valid limit proves that both are there. What follows
        // must be a command, since help and version were checked earlier.
        args.erase(args.begin(), args.begin() + 2);
        if (args.empty()) {
            std::fputs(kUsage, stderr);
            return zubri::cli::kExitFailed;
        }
    }
    const auto& table = CommandTable();
    const auto command = table.find(args[0]);
    if (command == table.end()) {
        zubri::cli::PrintError("unknown command '" + args[0] + "'");
        std::fputs(kUsage, stderr);
        return zubri::cli::kExitFailed;
    }
    // The commands expect only what follows their own name; left in, "pack" would be taken as a
    // path to pack.
    args.erase(args.begin());
    // An interrupted run leaves no temporary file behind, also where one needs a name.
    zubri::platform::RemoveTemporariesOnInterrupt();
    return command->second(args);
}
