// Message boxes whose caption fits: a box is as wide as its text, and a short text under a long
// caption left the window manager to cut the caption ("压缩…").
#pragma once

class QMessageBox;

namespace zubri {

// Makes the box at least wide enough for its window title in the title bar, beside the window
// manager's icon and buttons. Call after the title is set, before the box is shown.
void WidenForCaption(QMessageBox& box);

// The width WidenForCaption gives the box at least.
int CaptionWidth(const QMessageBox& box);

} // namespace zubri
