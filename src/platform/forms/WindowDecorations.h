// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The title-bar buttons a top-level window asks its window manager for: on X,
// the Motif hints carry the decorations as well as the functions, both taken
// from the window's flags (no minimise or maximise button where the flags
// offer none). Nothing off X.
class QWidget;

namespace forms {

// Writes the window's _MOTIF_WM_HINTS from its flags and size; called as the
// window is shown, before the window manager takes it.
void AskForTitleBarButtons(QWidget* window);

} // namespace forms
