// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: title, two-row progress bar, the disk's directories and files,
// the target directories, the arrow, the extraction box and the Cancel button.
#include "platform/forms/Controls.h"
#include "platform/dde/Link.h"
#include "platform/unzip/UnzipControl.h"
#include "setup/SetupState.h"

class VokSetup1 : public forms::Form {
  public:
    explicit VokSetup1(SetupState& state);
    ~VokSetup1() override;

    forms::CommandButton CmdCancel;
    forms::PictureBox PicM;
    forms::Label LblS;
    forms::Label LblD;
    forms::ListBox List1;
    forms::FileListBox File1;
    forms::ListBox List2;
    forms::Label LblFile;
    forms::LineControl Line1, Line2, Line3, Line4, Line5, Line6;
    forms::Frame FraUZ;
    forms::Label LblUZFiles;
    forms::Label LblUZFiles2;
    forms::Label LblPerCent;
    forms::Label Image1;
    forms::Label Label1;
    dde::Link Label1Link;  // the link label's DDE conversation
    unzip::UnzipControl Duzocx1;

    // Click of CmdCancel (and Esc): "Cancel Setup ?"; Yes ends the program.
    void CmdCancel_Click();

  private:
    void Form_Resize();
    SetupState& state_;
};

// Prepares and shows the main window, then prints the title.
void ShowMainWindow(SetupState& state, const QString& caption);
void PaintTitle(SetupState& state);
