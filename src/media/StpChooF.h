// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Choose Files dialog: one line per chassis data file, marked as chosen; the
// user unmarks the makers not to install, and the copy pass asks it about each
// chassis data archive.
#include "platform/answers/Answers.h"
#include "platform/forms/Controls.h"
#include "setup/SetupState.h"

class StpChooF : public forms::Form, public answers::OperableDialog {
  public:
    explicit StpChooF(SetupState& state);
    forms::CommandButton CmdCancel;
    forms::CommandButton CmdOK;
    forms::ListBox LstChoose;
    forms::Label LblSeli;

    answers::Step::Kind StepKind() const override { return answers::Step::Kind::Choose; }
    QString Description() const override { return "the Choose Files dialog"; }
    QWidget* Window() const override { return widget(); }
    bool StillShown() const override;
    void Operate(const answers::Step& step) override;
    void OperateDefault() override;

    void Form_Activate();
    void LstChoose_Click();
    void CmdOK_Click();
    void CmdCancel_Click();

  private:
    QStringList Lines() const;
    SetupState& state_;
};

void ShowChooseFiles(SetupState& state);
bool IsChassisFileChosen(SetupState& state, const QString& fileName);
