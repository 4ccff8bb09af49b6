/*
 * Declares the startup steps: some return a fact about the run, others write into the state or
 * array passed in.
 */
#pragma once
#include "setup/SetupState.h"

QString MakeLineBreak();  // character 10, then 13
void SetEditionFromMarkers(SetupState& state);
void SplitCommandLine(const QString& text, std::array<QString, 8>& words);
void AssignCommandWords(SetupState& state);
QString QueryWindowsDir(SetupState& state);
int16_t IsWindows31OrLater(uint32_t version);  // -1 / 0
