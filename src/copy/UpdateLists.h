// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The update lists in the program directory: the record of the files this disk
// copied ("UDListLast.txt"), merged after each disk into the list that grows
// across installs ("UDList.txt").
#include "setup/SetupState.h"

// Creates "UDListLast.txt" in DestPath with its two header lines and keeps it
// open as state.UpdateRecord; append reopens it to add records.
void OpenUpdateRecord(SetupState& state, bool append = false);
void CloseUpdateRecord(SetupState& state);
// Merges "UDListLast.txt" into "UDList.txt" in directory; nothing reaches the caller.
void ReadUpdateLists(SetupState& state, const QString& directory);
