#include "platform/qt/DialogUnits.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

#include <cmath>

namespace zubri {
namespace {

bool HasChinese(const QString& family)
{
    return QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(family);
}

QString FirstChineseFamily()
{
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const QString& family : families)
        if (!family.contains(QLatin1String("Mono"), Qt::CaseInsensitive)) return family;
    return families.isEmpty() ? QString() : families.first();
}

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDivRounded(int a, int b, int c)
{
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// A template font's average Latin letter width and cell height, per pixel of its em.
struct FontProportions {
    double width;
    double height;
};

FontProportions ProportionsOf(const QString& family)
{
    // SimSun's Latin letters are half an em wide and its cell is one em high.
    for (const char* simSun : {"宋体", "SimSun", "新宋体", "NSimSun"})
        if (family.compare(QString::fromUtf8(simSun), Qt::CaseInsensitive) == 0) return {0.5, 1.0};
    // "MS Shell Dlg" (Microsoft Sans Serif, Tahoma) and anything else: 6 x 13 pixels at an 11-pixel em.
    return {6.0 / 11.0, 13.0 / 11.0};
}

// The em in pixels at 96 dpi, rounded as the original platform rounds a point size.
int EmPixels(const QFont& font)
{
    if (font.pixelSize() > 0) return font.pixelSize();
    return static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0));
}

} // namespace

QFont CjkDialogFont(const QString& requestedFamily, int pointSize)
{
    QFont font(requestedFamily, pointSize);
    if (HasChinese(QFontInfo(font).family())) return font;
    const QString fallback = FirstChineseFamily();
    if (!fallback.isEmpty()) font.setFamilies({requestedFamily, fallback});
    return font;
}

DialogUnits::DialogUnits(const QFont& font)
{
    const int em = EmPixels(font);
    const FontProportions proportions = ProportionsOf(font.family());
    baseWidth_ = static_cast<int>(std::lround(em * proportions.width));
    baseHeight_ = static_cast<int>(std::lround(em * proportions.height));
}

int DialogUnits::X(int units) const { return MulDivRounded(units, baseWidth_, 4); }

int DialogUnits::Y(int units) const { return MulDivRounded(units, baseHeight_, 8); }

QRect DialogUnits::Rect(int x, int y, int width, int height) const
{
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

QRect WithRoomForOneLine(const QRect& rect, const QFont& font)
{
    const int missing = QFontMetrics(font).height() - rect.height();
    if (missing <= 0) return rect;
    return rect.adjusted(0, -(missing / 2), 0, missing - missing / 2);
}

} // namespace zubri
