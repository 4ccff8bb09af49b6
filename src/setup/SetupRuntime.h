// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every procedure of the install uses from the runtime: message boxes, the
// event pump, the trace hook, the mouse pointer and ending the program.
#include "setup/SetupState.h"

// MsgBox values.
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
};
enum MsgBoxResult : int16_t {
    vbOK = 1,
    vbCancel = 2,
    vbAbort = 3,
    vbRetry = 4,
    vbIgnore = 5,
    vbYes = 6,
    vbNo = 7
};

// MsgBox through the answers layer; an empty title shows the application title.
// id names the box for the answers layer; unattendedAnswer (a MsgBoxResult) is
// what an unattended run answers where it is not the first button.
int16_t MsgBox(SetupState& state, const QString& text, int style = vbOKOnly,
               const QString& title = QString(), const QString& id = QString(),
               int16_t unattendedAnswer = 0);
// DoEvents: pending window events run, the pump is counted, Cancel works.
void PumpEvents(SetupState& state, const QString& nameInHand = QString());
// The trace hook: into the install log (and standard error with --trace); no effect.
void TraceNote(SetupState& state, const QString& value);
void TraceNote(SetupState& state, int step);
void SetHourglass(SetupState& state);
void SetArrow(SetupState& state);
void SetDefaultPointer(SetupState& state);
// End: exit codes 0 normal, 1 exit path, 2 cancelled by the user. Throws
// forms::EndProgram, except inside a Qt event handler, where it returns and the
// end follows when control is back in the installer's own code.
void EndTheProgram(SetupState& state, int exitCode);
