// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/StpChooF.h"
#include "log/InstallLog.h"
#include "media/ChassisFiles.h"
#include "platform/text/Text.h"
#include "setup/SetupRuntime.h"
#include "setup/VokSetup1.h"

namespace {

const QColor FormBackColor(0xE0, 0xE0, 0xE0);

} // namespace

// Made on first use and then kept. Filling or clearing the list already calls this, so the form
// can exist well before it is shown.
StpChooF& SetupState::chooseFiles() {
    if (!ChooseFilesDialog)
        ChooseFilesDialog = MakeOwnedForm<StpChooF>(*this);
    return *ChooseFilesDialog;
}

StpChooF::StpChooF(SetupState& state)
    : forms::Form(state.sys.forms), CmdCancel(*this, "Cancel Setup"), CmdOK(*this, "OK"),
      LstChoose(*this), LblSeli(*this), state_(state) {
    SetCaption("Choose Files");
    SetBorderStyle(forms::BorderStyle::Sizable, true);
    SetOwner(state.main());
    Move(2820, 2655, 10230, 6315);
    SetBackColor(FormBackColor);
    SetForeColor(forms::SystemWindowText);
    SetFont(forms::Font{"MS Sans Serif", 8.25, true});

    CmdCancel.Move(6960, 0, 2655, 375);
    CmdOK.Move(8040, 4680, 1815, 1095);
    // Unsorted, single selection: line i stands for ChassisFileList entry i.
    LstChoose.Move(240, 360, 9735, 4110);
    LstChoose.SetFont(forms::Font{"Courier New", 9.75, true});
    LblSeli.Move(240, 4800, 6255, 855);
    LblSeli.SetBackColor(forms::SystemWindow);
    LblSeli.SetForeColor(forms::SystemWindowText);
    LblSeli.SetWordWrap(true);

    // The list first: Enter there presses nothing; Tab goes on to OK.
    SetTabOrder({&LstChoose, &CmdOK, &CmdCancel});

    OnActivate = [this] { Form_Activate(); };
    LstChoose.OnClick = [this] { LstChoose_Click(); };
    CmdOK.OnClick = [this] { CmdOK_Click(); };
    CmdCancel.OnClick = [this] { CmdCancel_Click(); };
    // The close box does what OK does: the dialog is only hidden, so the marks
    // stay for the copy pass.
    OnCloseBox = [this] {
        CmdOK_Click();
        return false;
    };
}

void StpChooF::Form_Activate() {
    // An activation that arrives after OK or Cancel Setup hid the dialog must
    // not take the hourglass away from the copy pass.
    if (!IsShown())
        return;
    Move(0, 0, Width(), Height());
    SetArrow(state_);
    const QString& lb = state_.LineBreak;
    LblSeli.SetCaption("Click the name for choose" + lb + " X  = Chosen " + lb +
                       "     = Not chosen");
}

// Rebuilds the whole line from the maker name: "  X  VOLVO" becomes "     VOLVO" and back. Both
// marks are five characters wide, so the names stay in line. An index of -1, no selection, changes
// nothing.
void StpChooF::LstChoose_Click() {
    const int index = LstChoose.ListIndex();
    if (index < 0 || static_cast<size_t>(index) >= state_.ChassisFileList.size())
        return;
    ChassisFileEntry& entry = state_.ChassisFileList[static_cast<size_t>(index)];
    if (entry.Chosen != 0) {
        entry.Chosen = 0;
        LstChoose.SetList(index, NotChosenMark + entry.MakerName);
    } else {
        entry.Chosen = 1;
        LstChoose.SetList(index, ChosenMark + entry.MakerName);
    }
}

void StpChooF::CmdOK_Click() {
    state_.sys.log.Add(installlog::ChooseDialogEvent{Lines(), "OK"});
    Hide();
    SetHourglass(state_);
}

// The marks are logged as they stood, though the choice is dropped. ChooseCancelled carries the
// cancel to the rest of the setup, as ShowChooseFiles returns nothing.
void StpChooF::CmdCancel_Click() {
    state_.sys.log.Add(installlog::ChooseDialogEvent{Lines(), "Cancel"});
    state_.ChooseCancelled = -1;
    Hide();
}

QStringList StpChooF::Lines() const {
    QStringList lines;
    for (int i = 0; i < LstChoose.ListCount(); ++i)
        lines << LstChoose.List(i);
    return lines;
}

bool StpChooF::StillShown() const {
    return IsShown();
}

void StpChooF::Operate(const answers::Step& step) {
    for (int line : step.lines) {
        if (line < 0 || line >= LstChoose.ListCount())
            throw answers::Unanswered{state_.sys.answers.Where(step) +
                                      QString(": the Choose Files list has no line %1").arg(line)};
        LstChoose.SetListIndex(line);
        LstChoose_Click();
    }
    if (step.button == "Cancel")
        CmdCancel.Click();
    else if (step.button == "OK")
        CmdOK.Click();
    else
        throw answers::Unanswered{
            state_.sys.answers.Where(step) +
            QString(": the Choose Files dialog has no button %1").arg(step.button)};
}

// Accepts the marks as they stand, which on an untouched list means every file.
void StpChooF::OperateDefault() {
    CmdOK.Click();
}

void ShowChooseFiles(SetupState& state) {
    // Every showing starts in the list, as the first one does: a keyboard
    // user's Tab and Enter press OK on every disk of a set.
    state.chooseFiles().LstChoose.SetFocus();
    state.sys.answers.ShowModal(state.chooseFiles());
}

// Finds the file by name without regard to case, and the first match decides. The line's first
// three characters give the answer: "  X" is chosen, three blanks are not. A file that was never
// listed gives false, so files copied regardless of the choice need their own test.
bool IsChassisFileChosen(SetupState& state, const QString& fileName) {
    const forms::ListBox& list = state.chooseFiles().LstChoose;
    const QString wanted = text::UCase(fileName);
    const int count = list.ListCount();
    // ChassisFileList can hold empty spare slots past the last file, so the number of list lines
    // bounds the search as well.
    for (int i = 0; i < count && static_cast<size_t>(i) < state.ChassisFileList.size(); ++i) {
        if (text::UCase(state.ChassisFileList[static_cast<size_t>(i)].FileName) == wanted)
            return text::UCase(text::Left(list.List(i), 3)) == "  X";
    }
    return false;
}
