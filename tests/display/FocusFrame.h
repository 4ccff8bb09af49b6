// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's focus frame as the screen shows it: a dotted line, dark and
// light pixels in turn, which no text draws.
#include <QColor>
#include <QImage>

// A dotted line of at least minDots dots along a row of the picture.
inline bool HasDottedLine(const QImage& picture, int minDots = 8) {
    for (int y = 0; y < picture.height(); ++y) {
        int run = 0; // pixels in turn so far, ending at x - 1
        bool wantDark = true;
        for (int x = 0; x < picture.width(); ++x) {
            const int lightness = QColor(picture.pixel(x, y)).lightness();
            const bool dark = lightness<80, light = lightness> 120;
            if ((wantDark && dark) || (!wantDark && light)) {
                ++run;
                wantDark = !wantDark;
            } else {
                run = dark ? 1 : 0;
                wantDark = !dark;
            }
            if (run >= 2 * minDots)
                return true;
        }
    }
    return false;
}
