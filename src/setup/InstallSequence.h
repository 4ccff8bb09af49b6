#pragma once
#include "setup/SetupState.h"

// The load event of the main window: the whole install. Returns only by ending
// the program (forms::EndProgram carries the exit code).
void RunInstallSequence(SetupState& state);
void TakeExitPath(SetupState& state);
