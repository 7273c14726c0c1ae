#include "platform/qt/NoSettings.h"

#include <QSettings>

namespace zubri {

void KeepQtSettingsOffDisk()
{
    // The user scope's settings files are placed below a device file: no folder can be made there, so
    // QSettings finds nothing to read and every write fails quietly (its status says so, nothing else).
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}

} // namespace zubri
