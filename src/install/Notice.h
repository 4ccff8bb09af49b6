// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notice window: white, fixed border, no title-bar buttons, a centred label.
// It says "Creating Program Manager Icon..." while the group is made and stays
// open to the end.
#include "platform/forms/Controls.h"
#include "setup/SetupState.h"

class messageDlg : public forms::Form {
  public:
    explicit messageDlg(forms::Runtime& runtime);
    forms::Label Label;
};

void ShowNotice(SetupState& state, const QString& caption, const QString& text);
