// The parts of the platform layer that are the same on every system.
#include "platform/Platform.h"
#include "platform/SideSupport.h"

#include <cstdio>
#include <cstdlib>

namespace zubri::platform {
namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600LL;

struct Refusal {
    ErrorCode code;
    const char* text;
};

// Read in both directions, code to text and text to code, so each text must stay distinct: the
// first match wins.
constexpr Refusal kRefusals[] = {
    {ErrorCode::IsLink, "a symbolic link stands in its place"},
    {ErrorCode::NotAFolder, "something that is not a folder stands in its place"},
    {ErrorCode::IsAFolder, "is a folder"},
    {ErrorCode::NotRegularFile, "not a regular file"},
    {ErrorCode::InvalidName, "not a single name"},
};

} // namespace

Error RefusalOf(ErrorCode code)
{
    for (const Refusal& refusal : kRefusals)
        if (refusal.code == code) return {code, refusal.text};
    // A code without a row gets "error", which RefusalCodeOfText does not turn back into that
    // code.
    return {code, code == ErrorCode::None ? "" : "error"};
}

ErrorCode RefusalCodeOfText(std::string_view text)
{
    for (const Refusal& refusal : kRefusals)
        if (text == refusal.text) return refusal.code;
    return ErrorCode::None;
}

uint64_t ToFileTime(int64_t seconds, int64_t nanoseconds)
{
    // Counts 100 ns ticks from 1601: 0 s and 250 ns give 116444736000000000 + 2. A time before
    // 1601 is negative and becomes 0, since the unsigned cast would wrap it to a huge value.
    const int64_t ticks = (seconds + kFileTimeEpochOffset) * 10000000LL + nanoseconds / 100;
    return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

bool PathExists(const std::string& path)
{
    return QueryPath(path).kind != PathKind::Missing;
}

bool IsFolder(const std::string& path)
{
    return QueryPath(path).kind == PathKind::Folder;
}

File& File::operator=(File&& other) noexcept
{
    // Without this check, self-assignment would close the handle and then clear it.
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = kNone;
    }
    return *this;
}

void DebugOutput(const std::string& line)
{
    if (std::getenv("ZUBRI_DEBUG") == nullptr) return;
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string FolderOf(const std::string& path)
{
    // The slash stays with the folder, so FolderOf + NameOf gives the path back: "C:/a/b" splits
    // into "C:/a/" and "b". Without a slash the folder is empty and the name is the whole path.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace zubri::platform
