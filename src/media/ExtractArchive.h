// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Archive extraction through the main window's unzip control: its reset values,
// the unpack of one archive into its directory, and the progress the control
// reports in the extraction box.
#include "setup/SetupState.h"

void ResetUnzipControl(SetupState& state);
void ExtractArchive(SetupState& state, const QString& archivePath, const QString& destination,
                    const QString& fileSpec);

// The main window's handlers of the unzip control's events 9 and 10.
void Duzocx1_Event9(SetupState& state, const QString& text, int32_t percent);
void Duzocx1_Event10(SetupState& state, const QString& text);
// Connects those handlers, and the install log's lines for unpacked files and
// refused archives, to the main window's Duzocx1. ExtractArchive does it on its
// first use when nobody has.
void ConnectUnzipEvents(SetupState& state);
