#include "platform/qt/ScreenFit.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace zubri {
namespace {

// A title bar of about 30 pixels and thin borders, for a window the window manager has not framed yet.
constexpr QMargins kEstimatedFrame(4, 30, 4, 4);

bool PlatformHasFrames()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QScreen* ScreenFor(const QWidget& window)
{
    if (QScreen* underPointer = QGuiApplication::screenAt(QCursor::pos())) return underPointer;
    if (QScreen* own = window.screen()) return own;
    return QGuiApplication::primaryScreen();
}

// Whether the framed window lies inside the available area and, where it was not shrunk to fill
// it, centred there (within a few pixels).
bool PlacedAsFitted(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (screen == nullptr) return true;
    const QRect frame = window.geometry().marginsAdded(FrameMarginsOf(window));
    const QRect available = screen->availableGeometry();
    const QPoint offCentre = frame.center() - available.center();
    return available.contains(frame) && qAbs(offCentre.x()) <= 2 && qAbs(offCentre.y()) <= 2;
}

class ScreenKeeper : public QObject {
public:
    ScreenKeeper(QWidget& window, QSize wanted) : QObject(&window), window_(window), wanted_(wanted) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_) return false;
        switch (event->type()) {
        case QEvent::Show:
            FitCentredOnScreen(window_, wanted_);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The window manager has framed the window: fit once more if the frame sticks out or the
            // window manager placed it elsewhere.
            if (window_.isVisible() && window_.windowHandle() && !window_.windowHandle()->frameMargins().isNull()) {
                if (!PlacedAsFitted(window_)) FitCentredOnScreen(window_, window_.size());
                Stop();
            }
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
            Stop();
            break;
        default: break;
        }
        return false;
    }

private:
    void Stop()
    {
        window_.removeEventFilter(this);
        deleteLater();
    }

    QWidget& window_;
    QSize wanted_;
};

} // namespace

QMargins FrameMarginsOf(const QWidget& window)
{
    if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    return PlatformHasFrames() ? kEstimatedFrame : QMargins();
}

void FitCentredOnScreen(QWidget& window, QSize wanted)
{
    QScreen* screen = ScreenFor(window);
    if (screen == nullptr) {
        window.resize(wanted);
        return;
    }
    const QMargins frame = FrameMarginsOf(window);
    const QRect available = screen->availableGeometry();
    const QSize room = available.size().shrunkBy(frame);
    const QSize minimum = window.minimumSize().boundedTo(room);
    window.setMinimumSize(minimum);   // a screen smaller than the window's minimum still shows all of it
    const QSize size = wanted.boundedTo(room).expandedTo(minimum);
    window.resize(size);
    QRect framed(QPoint(0, 0), size.grownBy(frame));
    framed.moveCenter(available.center());
    framed.moveTopLeft(QPoint(std::max(framed.left(), available.left()), std::max(framed.top(), available.top())));
    window.move(framed.topLeft());   // a top-level window's position is that of its frame
}

void KeepOnScreenWhenShown(QWidget& window, QSize wanted)
{
    window.installEventFilter(new ScreenKeeper(window, wanted));
}

} // namespace zubri
