// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The copy pass over one disk: directory by directory and file by file into the
// program or the chassis data directory by fixed name rules. The installer's own
// files and some directories are skipped, archives are unpacked where they land
// and then deleted, unchosen chassis data is left alone, and every copied file
// is recorded in the update record.
#include "setup/SetupState.h"

void CopyMediaPass(SetupState& state);
