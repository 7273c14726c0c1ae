// The Packer window's texts, for both windows (Qt on Linux, Win32 on Windows; the Win32 template
// packer/win32/Packer.rc holds the same template texts and its test compares them with these).
#pragma once

namespace zubri::packer_texts {

inline constexpr const char* kCaption = "Zubri 压缩打包软件 (V1.6),打包分享有收益,期待您的参与...    ";
inline constexpr const char* kFontFamily = "宋体";
inline constexpr int kFontPointSize = 9;
// The window's client size in dialog units.
inline constexpr int kWidthUnits = 423;
inline constexpr int kHeightUnits = 159;

inline constexpr const char* kPackFilesButton = "压缩文件";
inline constexpr const char* kPackFolderButton = "压缩文件夹";
inline constexpr const char* kPackEachButton = "批量压缩每个文件或文件夹为单独的文件";
inline constexpr const char* kCancelButton = "取  消";
inline constexpr const char* kDefaultButton = "开始压缩";
inline constexpr const char* kHiddenCancelButton = "取消";
inline constexpr const char* kStartPackButton = "开始打包";
inline constexpr const char* kAdPageIdLabel = "广告页ID:";
inline constexpr const char* kProgressLabel = "完成度:";
inline constexpr const char* kUserIdLabel = "用户ID:";
inline constexpr const char* kShareGroup = "填写以下内容将令您能参与广告分享计划,为您的分享贡献回报一点物质收益";
// Followed by a blank and the home page's host name.
inline constexpr const char* kHomePageNote = "注:不得发布带病毒文件. 如何申请用户ID和广告页ID请联系官网";
inline constexpr const char* kAboutMenuItem = "关于 Packer(&A)...";

inline constexpr const char* kChooseFilesTitle = "选择要压缩的文件";
inline constexpr const char* kChooseFolderTitle = "选择要压缩的文件夹";
inline constexpr const char* kSaveTitle = "选择压缩后要保存的文件名和位置";
inline constexpr const char* kAllFilesLabel = "(*.*)";
inline constexpr const char* kArchiveFilter = "zub(*.zub)";
inline constexpr const char* kArchivePattern = "*.zub";
inline constexpr const char* kArchiveSuffix = "zub";

// The status beside the bar and on the line above it.
inline constexpr const char* kPackCompleteText = "打包完成";
inline constexpr const char* kCancellingText = "正在取消…";
inline constexpr const char* kAwaitingOverwriteText = "文件已存在,等待确认是否覆盖…";
inline constexpr const char* kPackingText = "正在压缩";
inline constexpr const char* kSpeedText = "速度";
inline constexpr const char* kTimeLeftText = "剩余";
inline constexpr const char* const kRateUnits[4] = {"B/s", "KB/s", "MB/s", "GB/s"};

} // namespace zubri::packer_texts
