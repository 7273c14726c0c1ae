// Where the Remover's window goes on the screen. Plain C++, no Qt.
#pragma once

namespace zubri::remover {

struct Position {
    int x = 0;
    int y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// Top-left corner of a window of outer size w×h on a desktop of W×H: centred horizontally, 20 pixels above
// the vertical centre but never above the top edge; 0 on an axis where the window is larger than the desktop.
constexpr Position CentredPosition(int W, int H, int w, int h) {
    Position position;
    position.x = W >= w ? (W - w) / 2 : 0;
    if (H >= h) {
        position.y = (H - h) / 2 - 20;
        if (position.y < 0) position.y = 0;
    }
    return position;
}

} // namespace zubri::remover
