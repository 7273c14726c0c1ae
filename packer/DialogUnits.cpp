/*
 * Picks a dialog font that can draw Chinese and turns dialog units into pixels from that font's
 * measurements. CDialogUnits measures once, on construction, and its conversions share one
 * rounding helper.
 */
#include "packer/DialogUnits.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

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

} // namespace

QFont CjkDialogFont(const QString& requestedFamily, int pointSize)
{
    QFont font(requestedFamily, pointSize);
    // QFontInfo tells which family the system really uses, which may differ from the requested
    // one.
    if (HasChinese(QFontInfo(font).family())) return font;
    const QString fallback = FirstChineseFamily();
    if (!fallback.isEmpty()) font.setFamilies({requestedFamily, fallback});
    return font;
}

CDialogUnits::CDialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Average width of the 52 letters, rounded: 390 pixels give 15, then (15 + 1) / 2 = 8 for an
    // average of 7.5.
    baseWidth_ = (letters / 26 + 1) / 2;
    baseHeight_ = metrics.height();
}

int CDialogUnits::X(int units) const { return MulDivRounded(units, baseWidth_, 4); }

int CDialogUnits::Y(int units) const { return MulDivRounded(units, baseHeight_, 8); }

QRect CDialogUnits::Rect(int x, int y, int width, int height) const
{
    const int left = X(x);
    const int top = Y(y);
    // Sizes are differences of converted edges: with a base width of 6, x 1 and width 1 give edges
    // 2 and 3, so the width is 1, while X(1) alone is 2.
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

} // namespace zubri
