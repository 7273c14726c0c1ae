#include "unpacker/Desktop.h"

#include "platform/qt/Choosers.h"
#include "platform/qt/FileManager.h"
#include "platform/qt/MessageBoxes.h"
#include "unpacker/JobReport.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace zubri {

QStringList UnpackerDesktop::ChooseArchives(QWidget* owner)
{
    return ChooseExistingFiles(owner, QStringLiteral("选择要解压的文件"), QStringLiteral("Zubri压缩打包软件(*.zub)"));
}

QString UnpackerDesktop::ChooseFolder(QWidget* owner)
{
    return ChooseExistingFolder(owner, QStringLiteral("选择要压缩的文件夹"));
}

void UnpackerDesktop::ShowMessage(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kMessageCaption), text, QMessageBox::Ok, owner);
    WidenForCaption(box);
    box.exec();
}

void UnpackerDesktop::ShowJobReport(QWidget* owner, const JobReport& report)
{
    QMessageBox box(report.warning ? QMessageBox::Warning : QMessageBox::Information, QString::fromUtf8(kMessageCaption),
                    report.message, QMessageBox::Ok, owner);
    QPushButton* openFolder = nullptr;
    if (!report.folders.isEmpty()) openFolder = box.addButton(QString::fromUtf8(kOpenFolderText), QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    WidenForCaption(box);
    box.exec();
    if (openFolder != nullptr && box.clickedButton() == openFolder) ShowFoldersInFileManager(report.folders);
}

void UnpackerDesktop::OpenFolder(const QString& folder)
{
    ShowFoldersInFileManager({folder});
}

bool UnpackerDesktop::CanShowFolders()
{
    return zubri::CanShowFolders();
}

void UnpackerDesktop::OpenUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

} // namespace zubri
