// Opening a top-level window fully visible: its size as asked but never beyond the screen's
// available area, window frame included, and centred there.
#pragma once

#include <QMargins>
#include <QSize>

class QScreen;
class QWidget;

namespace zubri {

// The frame the window manager puts around the window: its real extent once the window is shown,
// before that an estimate for a common title bar (none on platforms without window frames).
QMargins FrameMarginsOf(const QWidget& window);

// Resizes the top-level window to wanted, shrunk where the screen's available area (less the frame)
// is smaller but not below the window's minimum size, and centres it, frame included, on that
// area. The screen is the one under the mouse pointer, else the primary one.
void FitCentredOnScreen(QWidget& window, QSize wanted);

// Fits the window as above when it is first shown, and once more if, after the window manager has
// put its frame around it, the frame leaves the available area or is not centred; stops watching
// after that or at the user's first key press or click in the window.
void KeepOnScreenWhenShown(QWidget& window, QSize wanted);

} // namespace zubri
