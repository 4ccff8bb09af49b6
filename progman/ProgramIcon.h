// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A menu entry's icon: the program's own, taken from the group icons in its
// resources (icoutils' wrestool and icotool), or an icon file; written as PNG
// images, one a size, into the hicolor theme.
#include <QSet>
#include <QString>

namespace progman {

// Writes <themeDir>/<W>x<H>/apps/<name>.png for each size the icon holds: the
// index-th group icon of a Windows program, or the images of an .ICO file.
// False when the file holds no such icon or icoutils are not installed.
bool InstallIcon(const QString& hostFile, int index, const QString& themeDir, const QString& name);
// Removes the icons named <prefix>* that are not in keep.
void RemoveIconsExcept(const QString& themeDir, const QString& prefix, const QSet<QString>& keep);

} // namespace progman
