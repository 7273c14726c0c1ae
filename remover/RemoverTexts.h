// The Remover's texts and command numbers, shared by its Qt and Win32 windows. UTF-8; plain C++.
#pragma once

namespace zubri::remover {

inline constexpr int kKeepCommand = 301;
inline constexpr int kUninstallCommand = 302;

inline constexpr const char* kWindowTitle = "Zubri压缩打包软件卸载 V1.6";
inline constexpr const char* kDescriptionText =
    "\tZubri压缩打包是一款专用于分享各种资源的压缩打包软件,为分享资源的作者提供一个广告收入的绿色软件,是否要真的卸载?";
inline constexpr const char* kUninstallButtonText = "继 续 卸 载";
inline constexpr const char* kKeepButtonText = "继 续 保 留";

inline constexpr const char* kFarewellCaption = "卸载完成";
inline constexpr const char* kFarewellText = "卸载完成,感谢您使用Zubri压缩打包软件,欢迎您下次再使用!";

// The environment variable that answers the window without a person: "302" uninstalls, "301" keeps,
// "close" closes the window; the farewell box is then printed on stdout and closed.
inline constexpr const char* kUnattendedPressVariable = "ZUBRI_REMOVER_PRESS";

} // namespace zubri::remover
