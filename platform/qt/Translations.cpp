#include "platform/qt/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zubri {

bool LoadChineseTranslations(QCoreApplication& application)
{
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    QLocale::setDefault(chinese);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool baseLoaded = false;
    for (const char* module : {"qtbase", "qtwebengine"}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(chinese, QString::fromLatin1(module), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            if (qstrcmp(module, "qtbase") == 0) baseLoaded = true;
        } else {
            delete translator;
        }
    }
    return baseLoaded;
}

} // namespace zubri
