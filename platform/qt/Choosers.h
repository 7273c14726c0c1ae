// File choosers whose lists speak Chinese whatever the user's locale. Qt's chooser formats its sizes
// and dates with the system's locale, which Qt reads from the environment before the program's main
// runs (and never again), not with the default locale the windows set; a proxy over its list words
// them with the default locale (Simplified Chinese) instead.
#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace zubri {

// Gives the chooser's list sizes and dates in the default locale's words. Call before it is shown.
void ListInDefaultLocale(QFileDialog& chooser);

// Qt's file-open chooser, existing files only, several at once; empty when cancelled.
QStringList ChooseExistingFiles(QWidget* owner, const QString& title, const QString& filter);
// Qt's folder chooser; empty when cancelled.
QString ChooseExistingFolder(QWidget* owner, const QString& title);
// Qt's save chooser, opened in the folder of proposedPath with its name filled in; the default suffix
// is added to a name typed without a dot. The confirmed path is exactly the name in the chooser's name
// field, quotation marks included; empty when cancelled. Replacing an existing file is not asked here.
QString ChooseSaveFile(QWidget* owner, const QString& title, const QString& filter, const QString& defaultSuffix,
                       const QString& proposedPath);

} // namespace zubri
