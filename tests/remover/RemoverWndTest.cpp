// The Remover's window: its controls, placement and font, and what keep, close and uninstall do.
#include "remover/Centring.h"
#include "remover/RemoverWnd.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

// Where the screenshots go: the test's working folder, inside the build folder.
QString ArtefactPath(const QString& name) { return QDir::current().filePath(name); }

} // namespace

// Drives a real RemoverWnd under Qt Test, where every private slot runs as a test and builds its
// own windows. A test sets up what it will watch, shows the window, clicks a button and then
// compares what happened. A click that opens a modal message box returns only after the box
// closes, so the answers must be scheduled before the click; AnswerBoxes does that for the package
// tests, and a single-shot timer for the farewell test. Removal is observed through a counting or
// logging callback, or through a harmless shell command given to UsePackageManager, so nothing is
// uninstalled.
class RemoverWndTest : public QObject {
    Q_OBJECT

private slots:
    void ControlsTextsAndGeometry();
    void CentredOnTheScreen();
    void FontIsTwelvePixelChinese();
    void KeepEndsWithoutRemoving();
    void ClosingEndsWithoutRemoving();
    void UninstallRemovesThenSaysFarewell();
    void PackageIsRemovedByThePackageManagerAfterTheQuestion();
    void PackageQuestionAnsweredNoChangesNothing();
    void PackageManagerFailingSaysSoWithTheCommand();
    void PackageWithoutAuthenticationNamesTheCommand();

private:
    // Answers the next modal message box with the button of role answer and notes what it showed; a
    // screenshot goes to shot.
    struct BoxSeen {
        // Copies of the box's object name, title and text, so the tests can compare them after the
        // box has closed.
        QString name, title, text;
        QStringList buttons;
    };
    // Call this before the click that opens the boxes. The list needs at least one answer, and
    // seen must stay alive until the last one is used, because the timer writes through the
    // pointer after this method has returned.
    void AnswerBoxes(QList<QMessageBox::StandardButton> answers, const QString& shot, QList<BoxSeen>* seen);
};

// Answers the message boxes as they come, one answer each, in order; a box already answered (it may
// stay open for a moment) is not answered again.
void RemoverWndTest::AnswerBoxes(QList<QMessageBox::StandardButton> answers, const QString& shot, QList<BoxSeen>* seen) {
    auto* poll = new QTimer(this);
    // Held through a shared pointer because the lambda captures by value and is const: the list it
    // points to can still shrink from one timeout to the next.
    auto remaining = std::make_shared<QList<QMessageBox::StandardButton>>(std::move(answers));
    connect(poll, &QTimer::timeout, this, [=] {
        // Boxes are found by polling: the timer keeps firing inside the box's own event loop while
        // the test's click is still blocked. A timeout with no message box open does nothing.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->property("answered").toBool()) return;
        // Marked before anything else, since the click below is deferred and the next timeout may
        // find the same box still active.
        box->setProperty("answered", true);
        BoxSeen what{box->objectName(), box->windowTitle(), box->text(), {}};
        for (QAbstractButton* button : box->buttons()) what.buttons << button->text();
        seen->append(what);
        // The box was appended just before, so numbering starts at 1:
        // "remover-package-removed-%1.png" becomes "remover-package-removed-1.png" for the first
        // box.
        box->grab().save(ArtefactPath(shot.arg(seen->size())));
        const QMessageBox::StandardButton answer = remaining->takeFirst();
        // The last answer ends the polling, so a box beyond the expected ones would get no answer
        // from here.
        if (remaining->isEmpty()) poll->deleteLater();
        // Clicking from a fresh event lets this handler return before the box closes. With the box
        // as context, the click is dropped if the box is destroyed first.
        QTimer::singleShot(0, box, [box, answer] { box->button(answer)->click(); });
    });
    poll->start(10);
}

void RemoverWndTest::ControlsTextsAndGeometry() {
    RemoverWnd window(nullptr);
    window.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.objectName(), QStringLiteral("Remover"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Zubri压缩打包软件卸载 V1.6"));
    // The client area keeps its size under any window frame (none offscreen).
    QCOMPARE(window.geometry().size(), QSize(644, 121));
    QVERIFY(!window.windowIcon().pixmap(32).isNull());   // the product icon, built into the program

    auto* description = window.findChild<QLabel*>(QStringLiteral("description"));
    QVERIFY(description != nullptr);
    QCOMPARE(description->text(),
             QStringLiteral("\tZubri压缩打包是一款专用于分享各种资源的压缩打包软件,为分享资源的作者提供一个广告收入的"
                            "绿色软件,是否要真的卸载?"));
    QCOMPARE(description->geometry(), QRect(20, 20, 600, 36));

    struct Button {
        const char* name;
        QString text;
        QRect geometry;
        int id;
    };
    const Button buttons[] = {
        {"uninstallButton", QStringLiteral("继 续 卸 载"), QRect(152, 66, 160, 35), 302},
        {"keepButton", QStringLiteral("继 续 保 留"), QRect(332, 66, 160, 35), 301},
    };
    for (const Button& expected : buttons) {
        auto* button = window.findChild<QPushButton*>(QLatin1String(expected.name));
        QVERIFY2(button != nullptr, expected.name);
        QCOMPARE(button->text(), expected.text);
        QCOMPARE(button->geometry(), expected.geometry);
        // The id must lead to the same button as the object name; the package tests press 302 and
        // rely on this.
        QCOMPARE(window.CommandButton(expected.id), button);
    }

    // The pair of buttons stands in the middle of the width, and the band below it is as high as the
    // margin above the description.
    const QRect uninstall = window.CommandButton(302)->geometry();
    // QRect::right() and bottom() are the last pixel inside, hence the "- 1" below. Here
    // keep.right() is 332 + 160 - 1 = 491, and 644 - 1 - 491 = 152, the left edge of the uninstall
    // button.
    const QRect keep = window.CommandButton(301)->geometry();
    QCOMPARE(uninstall.left(), window.width() - 1 - keep.right());
    // The uninstall button's bottom is 66 + 35 - 1 = 100, and 121 - 1 - 100 = 20, the top of the
    // description.
    QCOMPARE(window.height() - 1 - uninstall.bottom(), description->geometry().top());

    QVERIFY(window.grab().save(ArtefactPath(QStringLiteral("remover-window.png"))));
}

void RemoverWndTest::CentredOnTheScreen() {
    RemoverWnd window(nullptr);
    window.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The whole screen, not the area left over by panels, is what the window is centred on.
    const QRect desktop = window.screen()->geometry();
    // The size with the frame counts; the client size would put a framed window off centre.
    const QSize outer = window.frameGeometry().size();
    const auto expected = zubri::remover::CentredPosition(desktop.width(), desktop.height(), outer.width(), outer.height());
    // CentredPosition gets only sizes, so its result is relative to the screen; the screen's own
    // corner is added for a screen that does not start at 0,0.
    QCOMPARE(window.frameGeometry().topLeft(), desktop.topLeft() + QPoint(expected.x, expected.y));
}

void RemoverWndTest::FontIsTwelvePixelChinese() {
    const QFont font = RemoverWnd::TextFont();
    QCOMPARE(font.pixelSize(), 12);
    QCOMPARE(font.weight(), QFont::Normal);
    QVERIFY(!font.italic() && !font.underline() && !font.strikeOut());
    // This is the family asked for, which the system may replace. value(0) gives an empty string
    // for an empty list, so that case fails the comparison.
    QCOMPARE(font.families().value(0), QStringLiteral("宋体"));

    // Whatever family the system gives, it has the Chinese characters of the texts.
    RemoverWnd window(nullptr);
    // The search also goes through nested children; only labels and push buttons are checked, as
    // they carry the texts.
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(control) == nullptr && qobject_cast<QPushButton*>(control) == nullptr) continue;
        // QFontInfo tells the family really used after substitution, where control->font() would
        // only repeat the request.
        const QString family = QFontInfo(control->font()).family();
        QVERIFY2(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese), qPrintable(family));
        QCOMPARE(control->font().pixelSize(), 12);
    }
}

void RemoverWndTest::KeepEndsWithoutRemoving() {
    int removals = 0;
    RemoverWnd window([&] { ++removals; });
    // The spy has to exist before the click, since it records only signals emitted after it was
    // made.
    QSignalSpy finished(&window, &RemoverWnd::Finished);
    window.ShowCentred();
    window.findChild<QPushButton*>(QStringLiteral("keepButton"))->click();
    QCOMPARE(finished.count(), 1);
    // The first argument of the first emission is the exit code. The count is compared first
    // because a failed QCOMPARE leaves the test, so at(0) is never reached on an empty spy.
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(removals, 0);
}

void RemoverWndTest::ClosingEndsWithoutRemoving() {
    int removals = 0;
    RemoverWnd window([&] { ++removals; });
    window.ShowCentred();
    // close() returns true only if the window accepted the request, so a window that refuses to
    // close fails here.
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(removals, 0);
}

void RemoverWndTest::UninstallRemovesThenSaysFarewell() {
    // The removal callback, the box and the Finished signal all append to this one list, so a
    // single comparison proves both their order and that each came once.
    QStringList events;
    RemoverWnd window([&] { events << QStringLiteral("removal"); });
    connect(&window, &RemoverWnd::Finished, this, [&](int code) { events << QStringLiteral("finished %1").arg(code); });
    window.ShowCentred();

    QString title, text, icon, okText;
    QMessageBox::StandardButtons buttons;
    // Queued before the click and run by the farewell box's event loop. Capturing locals by
    // reference works because the click below does not return until the box has been answered.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Without a box the strings stay empty, and the comparisons after the click report it.
        if (box == nullptr) return;
        events << QStringLiteral("farewell");
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        icon = box->icon() == QMessageBox::NoIcon ? QStringLiteral("none") : QStringLiteral("some");
        okText = box->button(QMessageBox::Ok)->text();
        box->grab().save(ArtefactPath(QStringLiteral("remover-farewell.png")));
        box->button(QMessageBox::Ok)->click();
    });
    window.findChild<QPushButton*>(QStringLiteral("uninstallButton"))->click();

    QCOMPARE(events, (QStringList{QStringLiteral("removal"), QStringLiteral("farewell"), QStringLiteral("finished 0")}));
    QCOMPARE(title, QStringLiteral("卸载完成"));
    QCOMPARE(text, QStringLiteral("卸载完成,感谢您使用Zubri压缩打包软件,欢迎您下次再使用!"));
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(icon, QStringLiteral("none"));
    QCOMPARE(okText, QStringLiteral("确定"));   // Chinese whatever Qt's translations
}

// The command stands in for pkexec apt-get: it notes its arguments in a file and ends with exitCode.
static QStringList StandInCommand(const QString& noteFile, int exitCode) {
    // With sh -c, the first word after the script becomes $0 and the rest $*. So "sh" is not
    // noted, and the file receives "remove zubri".
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("echo \"$*\" > '%1'; exit %2").arg(noteFile).arg(exitCode), QStringLiteral("sh"),
            QStringLiteral("remove"), QStringLiteral("zubri")};
}

// A file that cannot be opened reads as empty, so a command that never ran shows up as a mismatch.
// Trimming takes off the newline that echo adds.
static QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

void RemoverWndTest::PackageIsRemovedByThePackageManagerAfterTheQuestion() {
    QTemporaryDir temp;
    const QString note = temp.filePath("ran");
    int removals = 0;
    RemoverWnd window([&] { ++removals; });
    window.UsePackageManager(StandInCommand(note, 0), QStringLiteral("sudo apt-get remove zubri"));
    QSignalSpy finished(&window, &RemoverWnd::Finished);
    window.ShowCentred();
    QList<BoxSeen> seen;
    AnswerBoxes({QMessageBox::Yes, QMessageBox::Ok}, QStringLiteral("remover-package-removed-%1.png"), &seen);
    window.CommandButton(302)->click();

    QCOMPARE(ReadText(note), QStringLiteral("remove zubri"));
    QCOMPARE(removals, 0);   // no file is deleted by the Remover itself
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].name, QStringLiteral("packageQuestion"));
    QCOMPARE(seen[0].title, QStringLiteral("卸载Zubri压缩打包"));
    QVERIFY2(seen[0].text.contains(QStringLiteral("由系统的软件包管理器卸载")), qPrintable(seen[0].text));
    // The count and the two lookups together fix the set of buttons but not their order.
    QCOMPARE(seen[0].buttons.size(), 2);
    QVERIFY(seen[0].buttons.contains(QStringLiteral("是")) && seen[0].buttons.contains(QStringLiteral("否")));
    QCOMPARE(seen[1].title, RemoverWnd::kFarewellCaption);
    QCOMPARE(seen[1].buttons, QStringList{QStringLiteral("确定")});
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
}

void RemoverWndTest::PackageQuestionAnsweredNoChangesNothing() {
    QTemporaryDir temp;
    const QString note = temp.filePath("ran");
    RemoverWnd window(nullptr);
    window.UsePackageManager(StandInCommand(note, 0), QStringLiteral("sudo apt-get remove zubri"));
    QSignalSpy finished(&window, &RemoverWnd::Finished);
    window.ShowCentred();
    QList<BoxSeen> seen;
    AnswerBoxes({QMessageBox::No}, QStringLiteral("remover-package-kept-%1.png"), &seen);
    window.CommandButton(302)->click();
    QCOMPARE(seen.size(), 1);
    QVERIFY(!QFile::exists(note));
    QCOMPARE(finished.count(), 0);   // the window stays: keep or uninstall again
    QVERIFY(window.isEnabled());
}

void RemoverWndTest::PackageManagerFailingSaysSoWithTheCommand() {
    struct Case {
        int exitCode;
        QString reason;
    };
    // 126 gets a text of its own about missing authorisation, while 100 is quoted as a number in
    // the general failure text.
    const Case cases[] = {{126, QStringLiteral("没有得到管理员授权")},
                          {100, QStringLiteral("软件包管理器没有完成卸载(退出码 100)")}};
    for (const Case& c : cases) {
        QTemporaryDir temp;
        RemoverWnd window(nullptr);
        window.UsePackageManager(StandInCommand(temp.filePath("ran"), c.exitCode),
                                 QStringLiteral("sudo apt-get remove zubri"));
        QSignalSpy finished(&window, &RemoverWnd::Finished);
        window.ShowCentred();
        QList<BoxSeen> seen;
        // The first arg() fills %1 with the exit code and the second puts a literal "%1" in place
        // of %2. For 126 this leaves "remover-package-failed-126-%1.png", whose %1 AnswerBoxes
        // replaces with the box number.
        AnswerBoxes({QMessageBox::Yes, QMessageBox::Ok},
                    QStringLiteral("remover-package-failed-%1-%2.png").arg(c.exitCode).arg("%1"), &seen);
        window.CommandButton(302)->click();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1].name, QStringLiteral("notRemoved"));
        QVERIFY2(seen[1].text.contains(c.reason), qPrintable(seen[1].text));
        QVERIFY2(seen[1].text.contains(QStringLiteral("请管理员卸载软件包 zubri")), qPrintable(seen[1].text));
        QVERIFY2(seen[1].text.endsWith(QStringLiteral("sudo apt-get remove zubri")), qPrintable(seen[1].text));
        QCOMPARE(finished.count(), 1);
        // Finished carries 1 for both cases, not the command's own exit code.
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
    }
}

void RemoverWndTest::PackageWithoutAuthenticationNamesTheCommand() {
    int removals = 0;
    RemoverWnd window([&] { ++removals; });
    // An empty command means there is nothing to start: the uninstall button leads straight to one
    // box with instructions, with no question before it.
    window.UsePackageManager({}, QStringLiteral("sudo apt-get remove zubri"));
    QSignalSpy finished(&window, &RemoverWnd::Finished);
    window.ShowCentred();
    QList<BoxSeen> seen;
    AnswerBoxes({QMessageBox::Ok}, QStringLiteral("remover-package-manual-%1.png"), &seen);
    window.CommandButton(302)->click();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].name, QStringLiteral("manualRemoval"));
    // A user outside sudoers cannot run the command: the text says an administrator must.
    QVERIFY2(seen[0].text.contains(QStringLiteral("这需要管理员权限")), qPrintable(seen[0].text));
    QVERIFY2(seen[0].text.contains(QStringLiteral("请管理员卸载软件包 zubri, 例如在终端中运行以下命令:\n\n"
                                                  "sudo apt-get remove zubri")),
             qPrintable(seen[0].text));
    QCOMPARE(seen[0].buttons, QStringList{QStringLiteral("确定")});
    QCOMPARE(removals, 0);
    QCOMPARE(finished.count(), 1);
}

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform when constructed. The final 0 keeps
    // a value already set in the environment, so the tests can also be run on a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    RemoverWndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RemoverWndTest.moc"
