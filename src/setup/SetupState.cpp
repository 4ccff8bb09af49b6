// SPDX-License-Identifier: GPL-3.0-or-later
#include "setup/SetupState.h"
#include "platform/dos/Dos.h"
#include "setup/VokSetup1.h"

// Builds the main window last, when the other members it may refer to exist.
SetupState::SetupState(Platform platform) : sys(platform) {
    MainWindow = std::make_unique<VokSetup1>(*this);
}

// Defaulted here, where the types its unique_ptr members delete are complete.
SetupState::~SetupState() = default;
