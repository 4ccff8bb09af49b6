// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Typed paths checked and brought into normal form ("C:\DIR\"), whether a
// directory can be entered, and where a dialog stands on the screen.
#include "platform/forms/Controls.h"
#include "setup/SetupState.h"

inline constexpr const char16_t* AllowedNameChars =
    u"!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`{}~.üäöÄÖÜß ";

int16_t IsValidPath(SetupState& state, QString& path, QString defaultDrive);
bool CanEnterDir(SetupState& state, QString directory);
void PlaceDialog(SetupState& state, forms::Form& dialog);

// Where PlaceDialog puts a dialog, in single-precision twips; the window itself
// stands at the nearest pixel.
struct DialogPlacement {
    float top;
    float left;
};
DialogPlacement PlacementOf(float screenWidth, float screenHeight, double dialogWidth,
                            double dialogHeight);
