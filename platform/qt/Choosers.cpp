#include "platform/qt/Choosers.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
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

} // namespace zubri
