// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The VokandWIN family's icon, shown by the installer's main window and by
// VokProgMan's window: a navy truck body with a cyan V on its side.
#include <QImage>

namespace forms {

QImage FamilyIcon(); // 32 x 32

} // namespace forms
