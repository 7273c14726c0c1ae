#include "platform/qt/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zubri {
namespace {

// Qt's Chinese translations have no names for the choosers' file types (their context was renamed
// in Qt 6); these are the names a Chinese desktop gives them.
class FileTypeNames : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        if (qstrcmp(sourceText, "Folder") == 0 || qstrcmp(sourceText, "File Folder") == 0)
            return QStringLiteral("文件夹");
        if (qstrcmp(sourceText, "File") == 0) return QStringLiteral("文件");
        if (qstrcmp(sourceText, "Drive") == 0) return QStringLiteral("驱动器");
        return {};
    }
};

} // namespace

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
    QCoreApplication::installTranslator(new FileTypeNames(&application));
    // The desktop's own choosers (GTK's, a portal's) would speak the user's language; Qt's are the
    // ones these translations reach.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    return baseLoaded;
}

} // namespace zubri
