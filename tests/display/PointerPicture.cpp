// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/PointerPicture.h"
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

// Opens its own connection to the display for each call and copies the cursor's pixels out before
// closing it.
QImage PointerPicture(const QString& display) {
    Display* d = XOpenDisplay(display.toLocal8Bit().constData());
    if (!d)
        return QImage();
    QImage picture;
    if (XFixesCursorImage* c = XFixesGetCursorImage(d)) {
        picture = QImage(c->width, c->height, QImage::Format_ARGB32);
        // XFixes stores each 32-bit pixel in an unsigned long, 8 bytes on 64-bit Linux, so rows
        // cannot be copied as blocks.
        for (int y = 0; y < c->height; ++y)
            for (int x = 0; x < c->width; ++x)
                picture.setPixel(x, y, uint32_t(c->pixels[y * c->width + x]));
        XFree(c);
    }
    XCloseDisplay(d);
    return picture;
}
