#include "archive/EntryName.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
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

// The conversions of the calling thread, opened once: names are converted for every entry.
struct Converters {
    Converter toGbk{"GBK", "UTF-8"};
    Converter toGb18030{"GB18030", "UTF-8"};
    Converter fromGbk{"UTF-8", "GBK"};
    Converter fromGb18030{"UTF-8", "GB18030"};
};

Converters& ThreadConverters()
{
    static thread_local Converters converters;
    return converters;
}

std::optional<std::string> Decode(const std::string& bytes)
{
    Converters& c = ThreadConverters();
    // What GBK cannot decode is decoded as GB18030: a four-byte sequence (a lead byte 0x81-0xFE
    // followed by a digit 0x30-0x39), or one of the two-byte codes GB18030 maps and GBK does not.
    return ConvertWithFallback(bytes, c.fromGbk, c.fromGb18030, [](const char* at, size_t left) -> size_t {
        const auto* b = reinterpret_cast<const unsigned char*>(at);
        if (b[0] < 0x81 || b[0] > 0xFE || left < 2) return 0;
        if (b[1] >= 0x30 && b[1] <= 0x39) return left >= 4 ? 4 : 0;
        if (b[1] >= 0x40 && b[1] <= 0xFE && b[1] != 0x7F) return 2;
        return 0;
    });
}

} // namespace

bool IsValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(lead);
        if (length == 0 || i + length > text.size()) return false;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> EncodeArchiveText(const std::string& utf8)
{
    Converters& c = ThreadConverters();
    auto encoded = ConvertWithFallback(utf8, c.toGbk, c.toGb18030, [](const char* at, size_t) {
        return Utf8SequenceLength(static_cast<unsigned char>(*at));
    });
    // Stored only what reads back as the same text: the code pages map a few characters one way only.
    if (!encoded || Decode(*encoded) != utf8) return std::nullopt;
    return encoded;
}

std::optional<std::string> DecodeArchiveText(const std::string& bytes)
{
    return Decode(bytes);
}

std::string DecodeArchiveTextEscaped(const std::string& bytes)
{
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead == '%') {
            out += "%25";
            ++at;
            continue;
        }
        size_t taken = 0;
        for (const size_t length : {size_t{1}, size_t{2}, size_t{4}}) {
            if (at + length > bytes.size()) break;
            if (auto one = Decode(bytes.substr(at, length))) {
                out += *one;
                taken = length;
                break;
            }
        }
        if (taken == 0) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", lead);
            out += escaped;
            taken = 1;
        }
        at += taken;
    }
    return out;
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
    return SplitDecodedName(*decoded);
}

std::vector<std::string> SplitDecodedName(const std::string& decoded)
{
    std::vector<std::string> components;
    std::string current;
    for (char c : decoded) {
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
