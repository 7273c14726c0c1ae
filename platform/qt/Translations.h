// The windows speak Chinese whatever the user's locale: Qt's own texts (choosers, message-box
// buttons, the web view's menu) come from Qt's Simplified Chinese translations.
#pragma once

class QCoreApplication;

namespace zubri {

// Makes Simplified Chinese (China) the default locale, installs Qt's Chinese translations of its
// base and web engine modules from Qt's translations folder (Debian's qt6-translations-l10n) and the
// names of the choosers' file types they lack, and keeps to Qt's own choosers. Call
// once the application exists and before any window or web view is made. False when Qt's base
// translation is missing; the program still runs, with Qt's texts in English.
bool LoadChineseTranslations(QCoreApplication& application);

} // namespace zubri
