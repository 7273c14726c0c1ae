// The Remover's window: its controls, placement and font, and what keep, close and uninstall do.
#include "remover/Centring.h"
#include "remover/RemoverWnd.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <unistd.h>

namespace {

// Where the screenshots go: the test's working folder, inside the build folder.
QString ArtefactPath(const QString& name) { return QDir::current().filePath(name); }

} // namespace

class RemoverWndTest : public QObject {
    Q_OBJECT

private slots:
    void ControlsTextsAndGeometry();
    void CentredOnTheScreen();
    void FontIsTwelvePixelChinese();
    void KeepEndsWithoutRemoving();
    void ClosingEndsWithoutRemoving();
    void UninstallRemovesThenSaysFarewell();
};

void RemoverWndTest::ControlsTextsAndGeometry() {
    RemoverWnd window(nullptr);
    window.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.objectName(), QStringLiteral("Remover"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Zubri压缩打包软件卸载 V1.6"));
    QCOMPARE(window.frameGeometry().size(), QSize(660, 160));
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
        {"uninstallButton", QStringLiteral("继 续 卸 载"), QRect(120, 66, 160, 35), 302},
        {"keepButton", QStringLiteral("继 续 保 留"), QRect(300, 66, 160, 35), 301},
    };
    for (const Button& expected : buttons) {
        auto* button = window.findChild<QPushButton*>(QLatin1String(expected.name));
        QVERIFY2(button != nullptr, expected.name);
        QCOMPARE(button->text(), expected.text);
        QCOMPARE(button->geometry(), expected.geometry);
        QCOMPARE(window.CommandButton(expected.id), button);
    }

    QVERIFY(window.grab().save(ArtefactPath(QStringLiteral("remover-window.png"))));
}

void RemoverWndTest::CentredOnTheScreen() {
    RemoverWnd window(nullptr);
    window.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect desktop = window.screen()->geometry();
    const auto expected = zubri::remover::CentredPosition(desktop.width(), desktop.height(), 660, 160);
    QCOMPARE(window.frameGeometry().topLeft(), desktop.topLeft() + QPoint(expected.x, expected.y));
}

void RemoverWndTest::FontIsTwelvePixelChinese() {
    const QFont font = RemoverWnd::TextFont();
    QCOMPARE(font.pixelSize(), 12);
    QCOMPARE(font.weight(), QFont::Normal);
    QVERIFY(!font.italic() && !font.underline() && !font.strikeOut());
    QCOMPARE(font.families().value(0), QStringLiteral("宋体"));

    // Whatever family the system gives, it has the Chinese characters of the texts.
    RemoverWnd window(nullptr);
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(control) == nullptr && qobject_cast<QPushButton*>(control) == nullptr) continue;
        const QString family = QFontInfo(control->font()).family();
        QVERIFY2(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese), qPrintable(family));
        QCOMPARE(control->font().pixelSize(), 12);
    }
}

void RemoverWndTest::KeepEndsWithoutRemoving() {
    int removals = 0;
    RemoverWnd window([&] { ++removals; });
    QSignalSpy finished(&window, &RemoverWnd::Finished);
    window.ShowCentred();
    window.findChild<QPushButton*>(QStringLiteral("keepButton"))->click();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(removals, 0);
}

void RemoverWndTest::ClosingEndsWithoutRemoving() {
    int removals = 0;
    RemoverWnd window([&] { ++removals; });
    window.ShowCentred();
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(removals, 0);
}

void RemoverWndTest::UninstallRemovesThenSaysFarewell() {
    QStringList events;
    RemoverWnd window([&] { events << QStringLiteral("removal"); });
    connect(&window, &RemoverWnd::Finished, this, [&](int code) { events << QStringLiteral("finished %1").arg(code); });
    window.ShowCentred();

    QString title, text, icon;
    QMessageBox::StandardButtons buttons;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        events << QStringLiteral("farewell");
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        icon = box->icon() == QMessageBox::NoIcon ? QStringLiteral("none") : QStringLiteral("some");
        box->grab().save(ArtefactPath(QStringLiteral("remover-farewell.png")));
        box->button(QMessageBox::Ok)->click();
    });
    window.findChild<QPushButton*>(QStringLiteral("uninstallButton"))->click();

    QCOMPARE(events, (QStringList{QStringLiteral("removal"), QStringLiteral("farewell"), QStringLiteral("finished 0")}));
    QCOMPARE(title, QStringLiteral("卸载完成"));
    QCOMPARE(text, QStringLiteral("卸载完成,感谢您使用Zubri压缩打包软件,欢迎您下次再使用!"));
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(icon, QStringLiteral("none"));
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    RemoverWndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RemoverWndTest.moc"
