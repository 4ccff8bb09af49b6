// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Program Manager group of the edition and its items: one item per program
// the media scans found, in the group's fixed order.
#include "setup/SetupState.h"

// The group of the edition and one item per program the scans found.
void CreateProgramGroups(SetupState& state);
