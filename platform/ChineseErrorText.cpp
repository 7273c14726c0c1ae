#include "platform/ChineseErrorText.h"

#include "platform/Platform.h"

#include <cerrno>
#include <string_view>

namespace zubri {
namespace {

struct Reason {
    int error;
    const char* words;
};

constexpr Reason kReasons[] = {
    {ENOENT, "文件或文件夹不存在"},
    {EACCES, "没有访问权限"},
    {EPERM, "没有操作权限"},
    {ENOSPC, "磁盘空间不足"},
    {EDQUOT, "超出磁盘配额"},
    {EROFS, "文件系统是只读的"},
    {ENAMETOOLONG, "名称太长"},
    {EEXIST, "同名的文件或文件夹已存在"},
    {ENOTDIR, "路径中有一项不是文件夹"},
    {EISDIR, "是文件夹"},
    {ELOOP, "符号链接层数过多"},
    {EIO, "读写设备出错"},
    {ENOMEM, "内存不足"},
    {EMFILE, "打开的文件太多"},
    {ENFILE, "打开的文件太多"},
    {EFBIG, "文件太大"},
    {EBUSY, "正被占用"},
    {ETXTBSY, "正被占用"},
    {ENOTEMPTY, "文件夹不是空的"},
};

// The Chinese words for a system text that is exactly one of the reasons; empty otherwise.
std::string WordsFor(std::string_view systemText)
{
    for (const Reason& reason : kReasons)
        if (systemText == platform::ErrorText(reason.error)) return reason.words;
    return {};
}

} // namespace

std::string ChineseSystemReason(const std::string& detail)
{
    if (std::string words = WordsFor(detail); !words.empty()) return words;
    const size_t leadIn = detail.rfind(": ");
    if (leadIn == std::string::npos) return detail;
    const std::string words = WordsFor(std::string_view(detail).substr(leadIn + 2));
    return words.empty() ? detail : detail.substr(0, leadIn + 2) + words;
}

} // namespace zubri
