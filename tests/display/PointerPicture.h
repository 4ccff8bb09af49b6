// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mouse pointer's picture where it stands now, as the display shows it
// (XFixes); a null image where the display cannot say.
#include <QImage>
#include <QString>

QImage PointerPicture(const QString& display);
