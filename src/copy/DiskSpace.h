#pragma once
#include "setup/SetupState.h"

double GetDiskSpaceFree(SetupState& state, QString drive); // -1 when unreadable
bool DriveRootOf(QString text, QString& root);
int16_t MakeDestDirs(SetupState& state, QString path); // -1 when every level exists
