/*
 * Translates a failure's system text in two steps, from the text to an ErrorCode and from the code
 * to Chinese words. The whole detail is tried first, then only what follows its last ": ", with
 * the lead-in kept. Text that matches neither way comes back unchanged.
 */
#include "platform/ChineseErrorText.h"

#include "platform/Platform.h"

#include <string_view>

namespace zubri {
namespace {

using platform::ErrorCode;

struct Reason {
    ErrorCode code;
    const char* words;
};

constexpr Reason kReasons[] = {
    {ErrorCode::NotFound, "文件或文件夹不存在"},
    {ErrorCode::AccessDenied, "没有访问权限"},
    {ErrorCode::NotPermitted, "没有操作权限"},
    {ErrorCode::NoSpace, "磁盘空间不足"},
    {ErrorCode::QuotaExceeded, "超出磁盘配额"},
    {ErrorCode::ReadOnly, "文件系统是只读的"},
    {ErrorCode::NameTooLong, "名称太长"},
    {ErrorCode::Exists, "同名的文件或文件夹已存在"},
    {ErrorCode::NotAFolder, "路径中有一项不是文件夹"},
    {ErrorCode::IsAFolder, "是文件夹"},
    {ErrorCode::LinkLoop, "符号链接层数过多"},
    {ErrorCode::DeviceError, "读写设备出错"},
    {ErrorCode::OutOfMemory, "内存不足"},
    {ErrorCode::TooManyOpenFiles, "打开的文件太多"},
    {ErrorCode::FileTooLarge, "文件太大"},
    {ErrorCode::Busy, "正被占用"},
    {ErrorCode::NotEmpty, "文件夹不是空的"},
    {ErrorCode::IsLink, "那里是一个符号链接"},
    {ErrorCode::NotRegularFile, "不是普通文件"},
    {ErrorCode::InvalidName, "不是单个名称"},
};

// The Chinese words for a text that is exactly the system's (or the platform layer's refusal) text of
// one of the reasons' codes; empty otherwise.
std::string WordsFor(std::string_view systemText)
{
    // A code without a row in kReasons, ErrorCode::None among them, falls through the loop to the
    // empty string, which the caller reads as no match.
    const ErrorCode code = platform::ErrorCodeOfText(systemText);
    for (const Reason& reason : kReasons)
        if (reason.code == code) return reason.words;
    return {};
}

} // namespace

std::string ChineseSystemReason(const std::string& detail)
{
    if (std::string words = WordsFor(detail); !words.empty()) return words;
    const size_t leadIn = detail.rfind(": ");
    if (leadIn == std::string::npos) return detail;
    // The + 2 skips the colon and space: "a: b: not a regular file" keeps "a: b: " and has only
    // its tail looked up.
    const std::string words = WordsFor(std::string_view(detail).substr(leadIn + 2));
    return words.empty() ? detail : detail.substr(0, leadIn + 2) + words;
}

} // namespace zubri
