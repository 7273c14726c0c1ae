// Laying out a window from a classic dialog template: the template's font with a CJK fallback, and
// the conversion of dialog units to pixels, so that the window has the size the template has on its
// original platform.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

namespace zubri {

// The font a template asks for when the system has it; otherwise the first font fontconfig offers for
// Simplified Chinese, so that the Chinese texts are drawn and measured with a font that has them.
// family() still names the template's font.
QFont CjkDialogFont(const QString& requestedFamily, int pointSize);

// Dialog units of a template font as the classic dialog manager has them at 96 dpi: a horizontal
// unit is a quarter of the font's average Latin letter width, a vertical unit an eighth of its cell
// height. Both follow from the font's em (its size in pixels) and the proportions of the template's
// own font, never from the fallback font drawn in its place, whose Latin letters and line spacing
// are wider and taller: "MS Shell Dlg" 8 pt gives 6 x 13 pixels, "宋体" 9 pt gives 6 x 12.
class DialogUnits {
public:
    // font: the template's font (family() its name, and its point or pixel size).
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseWidth, int baseHeight) : baseWidth_(baseWidth), baseHeight_(baseHeight) {}

    int X(int units) const;
    int Y(int units) const;
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }
    // Each edge is converted on its own, so controls that meet in units meet in pixels.
    QRect Rect(int x, int y, int width, int height) const;

private:
    int baseWidth_;
    int baseHeight_;
};

// A static text's rectangle made tall enough for one line of the font it is drawn with, growing
// equally up and down: the fallback font's lines are taller than the template font's cell.
QRect WithRoomForOneLine(const QRect& rect, const QFont& font);

} // namespace zubri
