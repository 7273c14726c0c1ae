// Laying out a window from a classic dialog template: the template's font with a CJK fallback, and
// the conversion of dialog units to pixels for that font.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

namespace zubri {

// The font a template asks for when the system has it; otherwise the first font fontconfig offers for
// Simplified Chinese, so that the Chinese texts are drawn and measured with a font that has them.
QFont CjkDialogFont(const QString& requestedFamily, int pointSize);

// Dialog units as the classic dialog manager defines them for a font: a horizontal unit is a quarter of
// the font's average Latin letter width, a vertical unit an eighth of its line height.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);
    CDialogUnits(int baseWidth, int baseHeight) : baseWidth_(baseWidth), baseHeight_(baseHeight) {}

    int X(int units) const;
    int Y(int units) const;
    // Each edge is converted on its own, so controls that meet in units meet in pixels.
    QRect Rect(int x, int y, int width, int height) const;

    int BaseWidth() const { return baseWidth_; }
    int BaseHeight() const { return baseHeight_; }

private:
    int baseWidth_;
    int baseHeight_;
};

} // namespace zubri
