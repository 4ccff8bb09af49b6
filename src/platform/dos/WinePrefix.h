// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Wine's own set-up of a prefix (wineboot -i): the registry, the system
// folders and dosdevices/, which Wine would otherwise make, slowly and without
// a word, at the first start of a program in the prefix.
#include <QString>

namespace dos {

// The wineboot program found on PATH; empty where Wine is not installed.
QString WineBootProgram();
// Runs `wineboot -i` for the prefix, quietly (no Mono or Gecko prompts, no
// debug output), and waits for it; false when it could not run or failed.
bool SetUpWinePrefix(const QString& wineBoot, const QString& prefixFolder);

} // namespace dos
