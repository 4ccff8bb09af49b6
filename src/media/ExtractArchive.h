#pragma once
#include "setup/SetupState.h"

void ResetUnzipControl(SetupState& state);
void ExtractArchive(SetupState& state, const QString& archivePath, const QString& destination,
                    const QString& fileSpec);
