#include "unpacker/Desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace zubri {

QStringList CUnpackerDesktop::ChooseArchives(QWidget* owner)
{
    return QFileDialog::getOpenFileNames(owner, QStringLiteral("选择要解压的文件"), QString(),
                                         QStringLiteral("Zubri压缩打包软件(*.zub)"));
}

QString CUnpackerDesktop::ChooseFolder(QWidget* owner)
{
    return QFileDialog::getExistingDirectory(owner, QStringLiteral("选择要压缩的文件夹"));
}

void CUnpackerDesktop::ShowMessage(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kProgramName), text, QMessageBox::Ok, owner);
    box.exec();
}

void CUnpackerDesktop::OpenFolder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void CUnpackerDesktop::OpenUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

} // namespace zubri
