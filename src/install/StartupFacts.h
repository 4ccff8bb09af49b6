// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The facts the install starts from: the line break of its messages, the
// edition from the marker files beside the installer, the command line in
// words, the Windows directory and whether Windows is 3.1 or later.
#include "setup/SetupState.h"

QString MakeLineBreak(); // character 10, then 13
void SetEditionFromMarkers(SetupState& state);
void SplitCommandLine(const QString& text, std::array<QString, 8>& words);
void AssignCommandWords(SetupState& state);
QString QueryWindowsDir(SetupState& state);
int16_t IsWindows31OrLater(uint32_t version); // -1 / 0
