#include "remover/RemoverWnd.h"

#include "remover/Centring.h"

#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

const QSize kOuterSize(660, 160);
const QString kTitle = QStringLiteral("Zubri压缩打包软件卸载 V1.6");
const QString kDescription = QStringLiteral(
    "\tZubri压缩打包是一款专用于分享各种资源的压缩打包软件,为分享资源的作者提供一个广告收入的绿色软件,是否要真的卸载?");

// A Chinese font fontconfig knows, fixed pitch ones first, for systems without 宋体.
QStringList ChineseFallbackFamilies() {
    QStringList fixedPitch;
    QStringList others;
    for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese))
        (QFontDatabase::isFixedPitch(family) ? fixedPitch : others) << family;
    return fixedPitch + others;
}

} // namespace

const QString RemoverWnd::kFarewellText =
    QStringLiteral("卸载完成,感谢您使用Zubri压缩打包软件,欢迎您下次再使用!");
const QString RemoverWnd::kFarewellCaption = QStringLiteral("卸载完成");

QFont RemoverWnd::TextFont() {
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("宋体"), QStringLiteral("SimSun")} + ChineseFallbackFamilies());
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

RemoverWnd::RemoverWnd(std::function<void()> removal, QWidget* parent)
    : QWidget(parent), removal_(std::move(removal)) {
    setObjectName(QStringLiteral("Remover"));
    setWindowTitle(kTitle);
    setWindowIcon(QIcon(QStringLiteral(":/zubri/zubri.svg")));
    resize(kOuterSize);

    const QFont font = TextFont();
    description_ = new QLabel(kDescription, this);
    description_->setObjectName(QStringLiteral("description"));
    description_->setGeometry(20, 20, 600, 36);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description_->setWordWrap(true);
    description_->setFont(font);

    uninstallButton_ = new QPushButton(QStringLiteral("继 续 卸 载"), this);
    uninstallButton_->setObjectName(QStringLiteral("uninstallButton"));
    uninstallButton_->setGeometry(120, 66, 160, 35);
    uninstallButton_->setFont(font);
    uninstallButton_->setAutoDefault(false);

    keepButton_ = new QPushButton(QStringLiteral("继 续 保 留"), this);
    keepButton_->setObjectName(QStringLiteral("keepButton"));
    keepButton_->setGeometry(300, 66, 160, 35);
    keepButton_->setFont(font);
    keepButton_->setAutoDefault(false);

    connect(uninstallButton_, &QPushButton::clicked, this, [this] { OnCommand(kUninstallId); });
    connect(keepButton_, &QPushButton::clicked, this, [this] { OnCommand(kKeepId); });
}

void RemoverWnd::ShowCentred() {
    show();
    FitOuterSize();
    Centre();
    raise();
}

// Qt sizes the client area; the window manager's frame comes on top of it.
void RemoverWnd::FitOuterSize() {
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(kOuterSize - frame);
}

void RemoverWnd::Centre() {
    const QScreen* desktop = screen();
    if (desktop == nullptr) return;
    const QRect area = desktop->geometry();
    const QSize outer = frameGeometry().size();
    const auto position =
        zubri::remover::CentredPosition(area.width(), area.height(), outer.width(), outer.height());
    move(area.x() + position.x, area.y() + position.y);
}

QPushButton* RemoverWnd::CommandButton(int id) const {
    if (id == kUninstallId) return uninstallButton_;
    if (id == kKeepId) return keepButton_;
    return nullptr;
}

void RemoverWnd::OnCommand(int id) {
    if (id == kKeepId) {
        emit Finished(0);
        return;
    }
    if (id != kUninstallId) return;

    setEnabled(false);
    if (removal_) removal_();
    QMessageBox farewell(QMessageBox::NoIcon, kFarewellCaption, kFarewellText, QMessageBox::Ok);
    farewell.setObjectName(QStringLiteral("farewell"));
    farewell.exec();
    emit Finished(0);
}
