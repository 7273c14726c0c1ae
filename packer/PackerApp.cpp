/*
 * Sets up the Qt application's identity, icon and translations, then runs the Packer's single
 * dialog with the choosers, message boxes and desktop services it is given.
 */
#include "packer/PackerApp.h"

#include "packer/DesktopServices.h"
#include "packer/PackerDlg.h"
#include "platform/qt/NoSettings.h"
#include "platform/qt/Translations.h"
#include "zubri/ProductConfig.h"

#include <QIcon>
#include <QTimer>

namespace zubri {

PackerApp::PackerApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Packer"));
    setApplicationVersion(QStringLiteral(ZUBRI_VERSION));
    setOrganizationName(QStringLiteral("Zubri"));
    setDesktopFileName(QStringLiteral("Zubri压缩打包-压缩"));   // the installed menu entry
    setWindowIcon(QIcon(QStringLiteral(":/zubri/zubri.svg")));
    LoadChineseTranslations(*this);
    KeepQtSettingsOffDisk();
}

int PackerApp::RunWindow(const QStringList& items)
{
    // Declared before the dialog, which gets their addresses, so that they are destroyed after it.
    QtChoosers choosers;
    QtMessageBoxes messages;
    DesktopShell shell;
    PackerDlg dialog({&choosers, &messages, &shell});
    // A zero timer fires only once exec() runs its event loop; the items are captured by copy.
    if (!items.isEmpty()) QTimer::singleShot(0, &dialog, [&dialog, items] { dialog.PackItems(items); });
    dialog.exec();
    return 0;
}

} // namespace zubri
