#include "platform/qt/MessageBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace zubri {
namespace {

// Room a title bar takes beside its text: the window icon on the left, three buttons on the right.
constexpr int kTitleBarDecoration = 160;

} // namespace

int CaptionWidth(const QMessageBox& box)
{
    // Title bars mostly draw a bold face of the desktop's font, a little wider than the plain one.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarDecoration;
}

void WidenForCaption(QMessageBox& box)
{
    // QMessageBox sizes itself from its contents and ignores a minimum width; a spacer row across its
    // grid is what its layout honours.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    grid->addItem(new QSpacerItem(CaptionWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                  0, 1, grid->columnCount());
}

} // namespace zubri
