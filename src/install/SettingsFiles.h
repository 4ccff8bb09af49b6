// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings files the install writes: the program INI file in the Windows
// directory and the two printer-settings files in the program directory.
#include "setup/SetupState.h"

// "VokandW.ini" in the Windows directory; every statement with errors ignored.
void WriteProgramIni(SetupState& state);
// "VOKHRDW.DAT" and "VOKHRDW2.DAT" in the current directory.
void WritePrinterSettings(SetupState& state);
