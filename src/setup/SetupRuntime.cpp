// SPDX-License-Identifier: GPL-3.0-or-later
#include "setup/SetupRuntime.h"
#include "platform/answers/Answers.h"
#include "platform/forms/Runtime.h"

namespace {

// Passes the install's message boxes, event pump, trace notes, pointer shapes and program end on
// to the platform objects in state.sys. MsgBox splits its style number into a button set and an
// icon before asking the answers layer. The low three bits hold the buttons: vbYesNo + vbQuestion
// is 36, and 36 & 7 is 4, so YesNo; an unlisted value falls back to OK.
forms::Buttons ButtonsOf(int style) {
    switch (style & 7) {
    case vbOKCancel:
        return forms::Buttons::OKCancel;
    case vbAbortRetryIgnore:
        return forms::Buttons::AbortRetryIgnore;
    case vbYesNoCancel:
        return forms::Buttons::YesNoCancel;
    case vbYesNo:
        return forms::Buttons::YesNo;
    case vbRetryCancel:
        return forms::Buttons::RetryCancel;
    default:
        return forms::Buttons::OK;
    }
}

forms::Icon IconOf(int style) {
    // The icon is a number within these three bits, not one bit each: vbExclamation, 48, has the
    // bits of both 16 and 32, so the masked value is compared whole.
    switch (style & 0x70) {
    case vbCritical:
        return forms::Icon::Critical;
    case vbQuestion:
        return forms::Icon::Question;
    case vbExclamation:
        return forms::Icon::Exclamation;
    case vbInformation:
        return forms::Icon::Information;
    default:
        return forms::Icon::None;
    }
}

} // namespace

int16_t MsgBox(SetupState& state, const QString& text, int style, const QString& title,
               const QString& id, int16_t unattendedAnswer) {
    // Stays empty for 0, which is no MsgBoxResult value, so the answers layer can tell that the
    // caller named no answer.
    std::optional<forms::Answer> unattended;
    if (unattendedAnswer != 0)
        unattended = static_cast<forms::Answer>(unattendedAnswer);
    const forms::Answer answer =
        state.sys.answers.MessageBox(text, ButtonsOf(style), IconOf(style), title, id, unattended);
    // The plain cast needs forms::Answer to number its values as MsgBoxResult does.
    return static_cast<int16_t>(answer);
}

void PumpEvents(SetupState& state, const QString& nameInHand) {
    state.sys.forms.DoEvents(nameInHand);
}

void TraceNote(SetupState& state, const QString& value) {
    state.sys.log.Trace(value);
}

void TraceNote(SetupState& state, int step) {
    TraceNote(state, QString::number(step));
}

void SetHourglass(SetupState& state) {
    state.sys.forms.SetMousePointer(forms::MousePointer::Hourglass);
}

void SetArrow(SetupState& state) {
    state.sys.forms.SetMousePointer(forms::MousePointer::Arrow);
}

void SetDefaultPointer(SetupState& state) {
    state.sys.forms.SetMousePointer(forms::MousePointer::Default);
}

void EndTheProgram(SetupState& state, int exitCode) {
    // Returns only inside a Qt event handler; the unwinding then starts as soon
    // as control is back in the installer's own code.
    state.sys.forms.End(exitCode);
}
