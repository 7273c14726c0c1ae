#include "archive/EntryName.h"

#include <cerrno>
#include <iconv.h>

namespace zubri::archive {
namespace {

// One iconv conversion descriptor, closed with its owner.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of [in, in+inLeft) as it can, appending to out. Returns the errno that stopped
    // it (0 when everything was converted); in and inLeft then point at the first unconverted byte.
    int Convert(char*& in, size_t& inLeft, std::string& out)
    {
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[1024];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = ::iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (result == static_cast<size_t>(-1) && errno != E2BIG) return errno;
        }
        return 0;
    }

private:
    iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with this byte; 0 for a byte that cannot start one.
size_t Utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Converts with the primary code page, falling back to the secondary for one character at a time
// where the primary has no mapping. charLength gives the length of the character at a position.
template <typename CharLength>
std::optional<std::string> ConvertWithFallback(const std::string& input, Converter& primary,
                                               Converter& secondary, CharLength charLength)
{
    if (!primary.Valid() || !secondary.Valid()) return std::nullopt;
    std::string out;
    std::string source = input;
    char* in = source.data();
    size_t inLeft = source.size();
    while (inLeft > 0) {
        const int error = primary.Convert(in, inLeft, out);
        if (error == 0) break;
        const size_t length = charLength(in, inLeft);
        if (length == 0 || length > inLeft) return std::nullopt;
        char* one = in;
        size_t oneLeft = length;
        if (secondary.Convert(one, oneLeft, out) != 0) return std::nullopt;
        in += length;
        inLeft -= length;
    }
    return out;
}

} // namespace

std::optional<std::string> EncodeArchiveText(const std::string& utf8)
{
    Converter gbk("GBK", "UTF-8");
    Converter gb18030("GB18030", "UTF-8");
    return ConvertWithFallback(utf8, gbk, gb18030, [](const char* at, size_t) {
        return Utf8SequenceLength(static_cast<unsigned char>(*at));
    });
}

std::optional<std::string> DecodeArchiveText(const std::string& bytes)
{
    Converter gbk("UTF-8", "GBK");
    Converter gb18030("UTF-8", "GB18030");
    // What GBK cannot decode can only be a GB18030 four-byte sequence: a lead byte 0x81-0xFE
    // followed by a digit 0x30-0x39.
    return ConvertWithFallback(bytes, gbk, gb18030, [](const char* at, size_t left) -> size_t {
        const auto* b = reinterpret_cast<const unsigned char*>(at);
        if (left >= 4 && b[0] >= 0x81 && b[0] <= 0xFE && b[1] >= 0x30 && b[1] <= 0x39) return 4;
        return 0;
    });
}

std::optional<std::string> ToArchiveName(const std::string& nativeRelativePath)
{
    std::string withBackslashes = nativeRelativePath;
    for (char& c : withBackslashes)
        if (c == '/') c = '\\';
    return EncodeArchiveText(withBackslashes);
}

std::optional<std::vector<std::string>> SplitArchiveName(const std::string& archiveName)
{
    auto decoded = DecodeArchiveText(archiveName);
    if (!decoded) return std::nullopt;
    std::vector<std::string> components;
    std::string current;
    for (char c : *decoded) {
        if (c == '\\' || c == '/') {
            if (!current.empty()) components.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) components.push_back(std::move(current));
    return components;
}

} // namespace zubri::archive
