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

// Windows: the Remover acts only from the folder the uninstall entry names; otherwise it says which of
// these holds and removes nothing.
inline constexpr const char* kNotRemovedCaption = "没有卸载";
inline constexpr const char* kNotInstalledText =
    "没有找到Zubri压缩打包软件的安装记录(可能已经卸载),这个卸载程序没有删除任何文件。";
inline constexpr const char* kInstalledElsewhereText =
    "这个卸载程序不在Zubri压缩打包软件的安装文件夹中,没有删除任何文件。\n\n软件安装在:";
inline constexpr const char* kInstalledElsewhereAdvice = "请运行那里的“卸载”,或在系统设置的已安装应用中卸载。";

// The environment variable that answers the window without a person: "302" uninstalls, "301" keeps,
// "close" closes the window; the farewell box is then printed on stdout and closed.
inline constexpr const char* kUnattendedPressVariable = "ZUBRI_REMOVER_PRESS";

} // namespace zubri::remover
