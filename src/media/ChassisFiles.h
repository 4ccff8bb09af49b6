// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chassis file list: the chassis data files a scan found, each with the
// maker's name its file name codes for and whether it is chosen, and their lines
// in the Choose Files list.
#include "log/LogEvents.h"
#include "setup/SetupState.h"

// The marks are the install log's: its readers tell a chosen line by them.
using installlog::ChosenMark;
using installlog::NotChosenMark;

// Empties ChassisFileList (every entry), ChassisFileLast = -1, LstChoose cleared.
void ClearChassisFileList(SetupState& state);
void ChassisMakerName(SetupState& state, int16_t index, const QString& fileName);
QString MakerNameOfCode(const QString& code);
