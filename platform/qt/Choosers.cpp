#include "platform/qt/Choosers.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QLocale>

namespace zubri {
namespace {

// The columns of Qt's file list.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

class DefaultLocaleList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr || !index.isValid()) return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kSizeColumn && !files->isDir(source))
            return QLocale().formattedDataSize(files->size(source));
        if (index.column() == kDateColumn)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }

    // The file list sorts itself: folders first, sizes by number, dates by time.
    void sort(int column, Qt::SortOrder order) override
    {
        if (sourceModel() != nullptr) sourceModel()->sort(column, order);
    }
};

// Qt's chooser reads a name field holding quotation marks as a list of names, each between quotes
// ("a" "b"), also when saving: `it's "quoted".zub` became `quoted.zub`, another file than the one
// shown. A save takes one name, so a name with quotation marks is taken as it stands.
class SaveChooser final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        auto* nameField = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = nameField != nullptr ? nameField->text() : QString();
        if (!typed.contains(QLatin1Char('"'))) {
            QFileDialog::accept();
            return;
        }
        QString path = directory().absoluteFilePath(typed);
        const QFileInfo target(path);
        if (target.isDir()) {   // as Qt does with the name of a folder: the chooser goes into it
            setDirectory(target.absoluteFilePath());
            nameField->clear();
            return;
        }
        if (!defaultSuffix().isEmpty() && !target.fileName().contains(QLatin1Char('.')))
            path += QLatin1Char('.') + defaultSuffix();
        confirmed_ = QDir::cleanPath(path);
        QDialog::accept();
    }

    // The name the user confirmed; empty when the chooser was cancelled.
    QString Confirmed() const
    {
        if (result() != Accepted) return {};
        if (!confirmed_.isEmpty()) return confirmed_;
        return selectedFiles().value(0);
    }

private:
    QString confirmed_;   // set when the name held quotation marks
};

} // namespace

void ListInDefaultLocale(QFileDialog& chooser)
{
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setProxyModel(new DefaultLocaleList(&chooser));
}

QStringList ChooseExistingFiles(QWidget* owner, const QString& title, const QString& filter)
{
    QFileDialog chooser(owner, title, QString(), filter);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::ExistingFiles);
    ListInDefaultLocale(chooser);
    return chooser.exec() == QDialog::Accepted ? chooser.selectedFiles() : QStringList();
}

QString ChooseExistingFolder(QWidget* owner, const QString& title)
{
    QFileDialog chooser(owner, title);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    ListInDefaultLocale(chooser);
    return chooser.exec() == QDialog::Accepted ? chooser.selectedFiles().value(0) : QString();
}

QString ChooseSaveFile(QWidget* owner, const QString& title, const QString& filter, const QString& defaultSuffix,
                       const QString& proposedPath)
{
    SaveChooser chooser(owner, title, QFileInfo(proposedPath).absolutePath(), filter);
    ListInDefaultLocale(chooser);   // before the proposed file is selected: the proxy replaces the list
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setDefaultSuffix(defaultSuffix);
    // Replacing an existing file is asked about by whoever writes it.
    chooser.setOption(QFileDialog::DontConfirmOverwrite);
    chooser.selectFile(proposedPath);
    chooser.exec();
    return chooser.Confirmed();
}

} // namespace zubri
