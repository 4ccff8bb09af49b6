// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Program Manager: groups and items through its DDE command service, and the
// restore of its window at the end.
#include "setup/SetupState.h"

class VokSetup1;

void ShellAddGroup(SetupState& state, VokSetup1& window, const QString& groupTitle,
                   const QString& groupFile);
void ShellAddItem(SetupState& state, VokSetup1& window, const QString& commandLine,
                  const QString& itemTitle);
void RestoreShellWindow(SetupState& state);
