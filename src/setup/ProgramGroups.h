#pragma once
#include "setup/SetupState.h"

// The group of the edition and one item per program the scans found.
void CreateProgramGroups(SetupState& state);
