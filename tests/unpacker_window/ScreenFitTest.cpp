// The Unpacker window on screens of common sizes (set by the test's environment): it opens centred
// and fully visible, at the template's size where the screen has room for it, and when resized the
// browser takes the difference while the progress bar, percentage, buttons and link stay in view.
#include "TestSupport.h"

#include "unpacker/AdPageView.h"
#include "unpacker/UnpackerDlg.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace zubri;
using namespace zubri::test;

namespace {

// The buttons come from kExtractCommands, so a command added to that list is checked without a
// change here.
QList<QWidget*> ControlsBelowTheBrowser(UnpackerDlg& dialog)
{
    QList<QWidget*> controls;
    controls << dialog.ProgressBar() << dialog.PercentText() << dialog.HomeLink();
    for (ExtractCommand command : kExtractCommands) controls << dialog.CommandButton(command);
    return controls;
}

// Every control below the browser lies inside the window, below the browser, clear of the others,
// and shows its whole text.
void ExpectAllInView(UnpackerDlg& dialog)
{
    // geometry() counts from the parent widget and rect() starts at 0,0, so the comparisons below
    // rely on the browser and the controls being direct children of the dialog. A failing QVERIFY2
    // marks the test as failed but leaves only this function; the calling test goes on.
    const QRect browser = dialog.Browser().geometry();
    QVERIFY2(dialog.rect().contains(browser), "browser outside the window");
    const QList<QWidget*> controls = ControlsBelowTheBrowser(dialog);
    for (QWidget* control : controls) {
        const QRect rect = control->geometry();
        QVERIFY2(dialog.rect().contains(rect), qPrintable(control->objectName() + " outside the window"));
        // bottom() is top + height - 1: a browser at 0 with height 300 has bottom 299, and a
        // control starting at 300 passes.
        QVERIFY2(rect.top() > browser.bottom(), qPrintable(control->objectName() + " overlaps the browser"));
        for (QWidget* other : controls)
            QVERIFY2(other == control || !rect.intersects(other->geometry()),
                     qPrintable(control->objectName() + " overlaps " + other->objectName()));
        QString text;
        if (auto* button = qobject_cast<QPushButton*>(control)) text = button->text();
        // The tags of a link take no room on screen, so only the text between them is measured.
        // text() returns a copy; the label itself keeps its markup.
        if (auto* label = qobject_cast<QLabel*>(control)) text = label->text().remove(QRegularExpression("<[^>]*>"));
        // The progress bar is neither button nor label, so its text stays empty and only its
        // position is checked.
        if (!text.isEmpty()) {
            QVERIFY2(control->fontMetrics().horizontalAdvance(text) <= rect.width(), qPrintable(text + " is cut"));
            QVERIFY2(control->fontMetrics().height() <= rect.height(), qPrintable(text + " is cut"));
        }
    }
}

} // namespace

// Each slot builds its own window, so a size left by one test does not reach the other.
class ScreenFitTest : public QObject {
    Q_OBJECT
private slots:
    void opensCentredAndFullyVisible()
    {
        // Declared before the dialog, the desktop and the engine are destroyed after it and
        // outlive its use of them.
        ScriptedDesktop desktop;
        RecordingEngine engine;
        UnpackerDlg dialog({}, SettingsFor(UnusedServerBase()), desktop, engine);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        const QRect available = dialog.screen()->availableGeometry();
        const QRect frame = dialog.frameGeometry();
        const QString seen = QStringLiteral("screen %1x%2, window frame %3,%4 %5x%6")
                                 .arg(available.width()).arg(available.height())
                                 .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
        QVERIFY2(available.contains(frame), qPrintable("the window leaves the screen: " + seen));
        // Halving whole pixels may put the centre one off: a frame 801 wide on a screen of 1024
        // can start at 111 or 112, with its centre at 511 or 512 against the screen's 511.
        QVERIFY2(qAbs(frame.center().x() - available.center().x()) <= 1 &&
                     qAbs(frame.center().y() - available.center().y()) <= 1,
                 qPrintable("the window is not centred: " + seen));
        // The template's size leaves out the title bar and borders, which need room on the screen
        // too. If they add 2x30, a template of 600x400 needs 602x430.
        const QSize frameExtra = frame.size() - dialog.size();
        const QSize templateFramed = dialog.TemplateSize() + frameExtra;
        if (templateFramed.width() <= available.width() && templateFramed.height() <= available.height())
            QCOMPARE(dialog.size(), dialog.TemplateSize());   // the template's size where it fits
        QVERIFY(dialog.minimumSize() != dialog.maximumSize());   // resizable
        ExpectAllInView(dialog);
        QVERIFY(dialog.grab().save(ArtifactPath(QStringLiteral("unpacker-on-%1.png").arg(qEnvironmentVariable("UNPACKER_SCREEN")))));
    }

    void browserTakesTheSlack()
    {
        ScriptedDesktop desktop;
        RecordingEngine engine;
        UnpackerDlg dialog({}, SettingsFor(UnusedServerBase()), desktop, engine);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QSize before = dialog.size();
        const QRect browserBefore = dialog.Browser().geometry();
        auto* bar = dialog.ProgressBar();
        const int barFromBottom = dialog.height() - bar->geometry().top();

        // Both changes count from the first size, so the second window is 80x60 larger than at the
        // start, not 40x90 smaller.
        for (const QSize change : {QSize(-120, -150), QSize(80, 60)}) {
            dialog.resize(before + change);
            // The minimum size can stop a resize early. If the width can shrink by only 50 of the
            // 120 pixels, the browser is expected to lose 50.
            const QSize applied = dialog.size() - before;
            QCOMPARE(dialog.Browser().geometry().size(), browserBefore.size() + applied);
            QCOMPARE(dialog.height() - bar->geometry().top(), barFromBottom);
            ExpectAllInView(dialog);
        }
        dialog.resize(dialog.minimumSize());
        ExpectAllInView(dialog);
        QVERIFY(dialog.Browser().height() > 0);
    }
};

int main(int argc, char** argv)
{
    PrepareHeadless();
    QApplication application(argc, argv);
    ScreenFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreenFitTest.moc"
