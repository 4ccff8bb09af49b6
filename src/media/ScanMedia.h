#pragma once
#include "setup/SetupState.h"

void ScanMedia(SetupState& state, const QString& path);
