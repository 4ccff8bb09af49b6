// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The path dialog: the source, or the program and chassis data directories;
// what is typed is validated before the dialog lets the install go on.
#include "platform/answers/Answers.h"
#include "platform/forms/Controls.h"
#include "setup/SetupState.h"
#include <optional>

class PathDlg : public forms::Form, public answers::OperableDialog {
  public:
    explicit PathDlg(SetupState& state); // the load step runs here
    ~PathDlg() override;
    forms::ComboBox CmbPrDir;
    forms::ComboBox CmbChDir;
    forms::Label Picture1;
    forms::CommandButton Command1;
    forms::CommandButton Command2;
    forms::ShapeControl Shape2;
    forms::ShapeControl Shape1;
    forms::Label LblChDir;
    forms::Label Label1;
    forms::Label Label2;
    forms::Label inDrive;
    forms::Label outButton;
    forms::Label Label3;
    forms::Label outPath;
    QString EnteredPath;

    answers::Step::Kind StepKind() const override { return answers::Step::Kind::Path; }
    QString Description() const override;
    QWidget* Window() const override { return widget(); }
    bool StillShown() const override;
    void Operate(const answers::Step& step) override;
    void OperateDefault() override;

    // Command1 and Command2.
    void Continue();
    void ExitSetup();

  private:
    void LayOut();
    void Load();
    void ConnectEvents();
    void LogPress(const QString& button);
    bool ValidateOrWarn(QString& path, const std::optional<QString>& title);
    SetupState& state_;
};

void AskPath(SetupState& state, const QString& caption, const QString& prompt,
             const QString& rowCaption, const QString& defaultDrive, QString& resultPath,
             QString& resultButton);
