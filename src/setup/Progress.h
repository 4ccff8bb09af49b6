// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress bar on the main window: columns drawn on PicM in two rows, one
// step per name in the media scan and per file in the copy pass.
#include "setup/SetupState.h"

// One step of the progress bar on PicM.
void StepProgress(SetupState& state);
// After a scan: ProgressStep from ProgressTotal, and the first row filled from
// ProgressTotal to ProgressTotal x ProgressStep.
void ScaleProgress(SetupState& state);
