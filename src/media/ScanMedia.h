// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media scan: a walk of the whole medium that lists its directories on the
// main window, marks the products and the edition from the names it meets, and
// puts every chassis data file into the chassis file list.
#include "setup/SetupState.h"

void ScanMedia(SetupState& state, const QString& path);
