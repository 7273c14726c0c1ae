// What the Packer window tells the user at the end of a job, in the product's language.
#pragma once

#include "packer/PackJob.h"

#include <string>

namespace zubri {

inline constexpr const char* kPackedText = "成功压缩";
inline constexpr const char* kPackedCaption = "压缩成功";

struct JobEndMessage {
    bool show = false;       // false: the user kept the existing archive or cancelled; the status says so
    bool warning = false;    // something was not packed
    std::string text;
    std::string caption;
};

// The message for a finished job: it opens with the status line's sentence ("成功压缩" and the archive
// only when archives were written and nothing was lost), then names what failed and what was left out,
// each with its reason.
JobEndMessage EndMessageOf(const PackResult& result);

// What the status line says when a job has ended, in agreement with the end message: a word beside the
// bar, where the percentage was ("打包完成", "部分完成", "压缩失败", "已取消", "未写入"), and a sentence.
struct JobEndStatus {
    std::string word;
    std::string sentence;
};
JobEndStatus EndStatusOf(const PackResult& result);

// The overwrite question, naming the archive and its folder.
std::string OverwriteQuestion(const std::string& archivePath);

// The batch's one question about the archives it would replace: how many, the first few names, their
// folder; answered with these two buttons.
std::string BatchOverwriteQuestion(const std::vector<std::string>& archivePaths);
inline constexpr const char* kReplaceAllButton = "全部覆盖";
inline constexpr const char* kSkipThemButton = "跳过这些项";

// Why the engine left an item out or did not write an archive, in Chinese; the system's common reasons
// in Chinese words too (ChineseSystemReason), other details (a path, a rarer error text) as they are.
std::string ChineseReason(const PackIssue& issue);

} // namespace zubri
