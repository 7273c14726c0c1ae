/*
 * Puts the window's requests to the user through modal Qt dialogs and hands folders and addresses
 * on to the desktop. A message box blocks its caller until closed; only then does the job report
 * open folders, if its extra button was clicked. No state is kept between calls.
 */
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
    return ChooseExistingFiles(owner, QString::fromUtf8(kChooseArchivesTitle), QString::fromUtf8(kArchiveFilterLabel));
}

QString UnpackerDesktop::ChooseFolder(QWidget* owner)
{
    return ChooseExistingFolder(owner, QString::fromUtf8(kChooseFolderTitle));
}

void UnpackerDesktop::ShowMessage(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kMessageCaption), text, QMessageBox::Ok, owner);
    WidenForCaption(box);
    box.exec();
}

bool UnpackerDesktop::ShowJobReport(QWidget* owner, const JobReport& report)
{
    QMessageBox box(report.warning ? QMessageBox::Warning : QMessageBox::Information, QString::fromUtf8(kMessageCaption),
                    QString::fromStdString(report.message), QMessageBox::Ok, owner);
    // Stays null when the report has no folders: the box then offers OK alone and the answer is
    // false.
    QPushButton* openFolder = nullptr;
    if (!report.folders.empty()) openFolder = box.addButton(QString::fromUtf8(kOpenFolderText), QMessageBox::ActionRole);
    // Enter dismisses the report instead of opening folders.
    box.setDefaultButton(QMessageBox::Ok);
    WidenForCaption(box);
    box.exec();
    // Compared by pointer, since exec() returns an opaque value for a button with custom text.
    if (openFolder == nullptr || box.clickedButton() != openFolder) return false;
    QStringList folders;
    for (const std::string& folder : report.folders) folders << QString::fromStdString(folder);
    ShowFoldersInFileManager(folders);
    return true;
}

void UnpackerDesktop::OpenFolder(const QString& folder)
{
    ShowFoldersInFileManager({folder});
}

bool UnpackerDesktop::CanShowFolders()
{
    // Qualified to reach the free function; the bare name would call this method again without
    // end.
    return zubri::CanShowFolders();
}

void UnpackerDesktop::OpenUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

} // namespace zubri
