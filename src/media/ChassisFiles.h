#pragma once
#include "setup/SetupState.h"

inline constexpr const char* ChosenMark = "  X  ";
inline constexpr const char* NotChosenMark = "     ";

// Empties ChassisFileList (every entry), ChassisFileLast = -1, LstChoose cleared.
void ClearChassisFileList(SetupState& state);
void ChassisMakerName(SetupState& state, int16_t index, const QString& fileName);
QString MakerNameOfCode(const QString& code);
