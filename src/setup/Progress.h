#pragma once
#include "setup/SetupState.h"

// One step of the progress bar on PicM.
void StepProgress(SetupState& state);
// After a scan: ProgressStep from ProgressTotal, and the first row filled from
// ProgressTotal to ProgressTotal x ProgressStep.
void ScaleProgress(SetupState& state);
