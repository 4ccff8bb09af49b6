// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/Notice.h"
#include "dialogs/PathValidation.h"
#include "setup/VokSetup1.h"

// Builds the small white notice window and shows it, keeping one instance in the shared state that
// later notices reuse with a new caption and text.
messageDlg::messageDlg(forms::Runtime& runtime) : forms::Form(runtime), Label(*this) {
    SetCaption("messageDlg");
    SetBackColor(Qt::white);
    SetForeColor(Qt::black);
    SetBorderStyle(forms::BorderStyle::FixedDialog, false);
    Move(0, 0, 4050, 1740);
    Label.Move(240, 240, 3495, 855);
    Label.SetBackColor(Qt::white);
    Label.SetForeColor(Qt::black);
    Label.SetAlignment(forms::Alignment::Center);
    Label.SetFont({"MS Sans Serif", 8.25, true});
}

// The window is created and given its owner only on the first call. Later calls place it again and
// replace both texts, so an earlier notice is overwritten, not stacked.
void ShowNotice(SetupState& state, const QString& caption, const QString& text) {
    if (!state.NoticeWindow) {
        state.NoticeWindow = MakeOwnedForm<messageDlg>(state.sys.forms);
        state.NoticeWindow->SetOwner(state.main());
    }
    messageDlg& notice = *state.NoticeWindow;
    PlaceDialog(state, notice);
    notice.SetCaption(caption);
    notice.Label.SetCaption(text);
    notice.Show();
    notice.Refresh();
}
