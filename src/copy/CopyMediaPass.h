#pragma once
#include "setup/SetupState.h"

void CopyMediaPass(SetupState& state);
