// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small operations on paths and files shared by the install sequence, the
// settings files, the copy pass and the update lists.
#include "setup/SetupState.h"

bool PathPresent(SetupState& state, const QString& path);
void DeleteIfPresent(SetupState& state, const QString& path); // raises dos::DosError
QString WithTrailingSlash(const QString& path);
QString WithoutTrailingSlash(const QString& path);
QString RelativeToSource(const SetupState& state, const QString& path);
QString FileDateStamp(SetupState& state, const QString& path); // "YYYYMMDD"
// Copies sourceDir + name to targetDir + name and records it in the update record
// when recordFlag is 1. Raises dos::DosError; nothing is recorded then.
void CopyAndRecord(SetupState& state, const QString& sourceDir, const QString& targetDir,
                   const QString& name, int16_t recordFlag);
