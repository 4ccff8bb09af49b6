// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Free space on a drive, read as the free-space warning and the copy-error step
// read it; the root of a drive or share; the target directories made level by
// level.
#include "setup/SetupState.h"

double GetDiskSpaceFree(SetupState& state, QString drive); // -1 when unreadable
bool DriveRootOf(QString text, QString& root);
int16_t MakeDestDirs(SetupState& state, QString path); // -1 when every level exists
