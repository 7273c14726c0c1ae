// What the Unpacker window says at the end of a job: the status beside the progress bar and, where
// more is true than "解包完成", one message naming what was extracted, what was left as it was, what
// was damaged or passed over, and where the files are. Plain C++: both window families use it.
#pragma once

#include "unpacker/UnpackJob.h"

#include <string>
#include <vector>

namespace zubri {

inline constexpr const char* kCompleteText = "解包完成";
inline constexpr const char* kIncompleteText = "解包未完成";
inline constexpr const char* kNothingNewText = "未解出新文件";
inline constexpr const char* kNotAnArchiveText = "不是Zubri压缩包";

// The status, the bar and the message tell one story: a full bar only when every file is in place, a
// warning whenever something was not extracted or nothing new was. All texts are UTF-8.
struct JobReport {
    bool complete = false;              // every archive read and every file in place, extracted now or before
    bool warning = false;               // the message warns: not everything extracted, or nothing new
    std::string statusText;             // the text beside the progress bar
    std::string message;                // empty when the status text says everything
    std::vector<std::string> folders;   // where the job's files are, for the message's button that shows them
};

// Why something did not extract, in the window's words; the detail the system adds (an error text,
// a name, a number) stays as the engine gives it.
std::string ChineseIssueText(const UnpackIssue& issue);

// An archive of the job and the folder it is extracted into.
struct ArchiveTarget {
    std::string archive;
    std::string folder;
};

// result: the job's result; targets: the job's archives in order; folderOpened: the window opens
// the job's folder by itself at the end, which then says where the files are.
JobReport ReportJob(const UnpackResult& result, const std::vector<ArchiveTarget>& targets, bool folderOpened);

} // namespace zubri
