// SPDX-License-Identifier: GPL-3.0-or-later
#include "setup/VokSetup1.h"
#include "platform/answers/Answers.h"
#include "platform/forms/FamilyIcon.h"
#include "platform/forms/Runtime.h"
#include "setup/SetupRuntime.h"
#include <QPainter>

namespace {

// Builds the setup's main window in code: the constructor places the controls at fixed
// coordinates, hides those not wanted at the start and wires the events. Button click, Esc, the
// close box and the callback registered with state.sys.answers lead to CmdCancel_Click, which ends
// the program after a Yes. ShowMainWindow fits the window to the screen, shows it and has
// PaintTitle print the title on it; both reach the window through state.main().
const QColor Cyan(0, 255, 255);
const QColor Navy(0, 0, 128);
const QColor LineBlue(0, 0, 192);
const QColor White(255, 255, 255);

// Starting size in twips: at 15 twips a pixel, 12975 by 8385 is 865 by 559 pixels. ShowMainWindow
// replaces it with a size taken from the screen.
constexpr double DesignWidth = 12975;
constexpr double DesignHeight = 8385;

const char* const TitleText = " Vokand Consultation  Setup";
const char* const LinkLabelCaption =
    "Label1, unvisible,  only for linking,  Needed, do not take away";

void Place(forms::Control& c, double left, double top, double width, double height) {
    c.Move(left, top, width, height);
}

} // namespace

// The labels of the extraction box are built on FraUZ.container(), so FraUZ must stay declared
// before them in the class. state is kept by reference and used again in the destructor, so it has
// to outlive the window.
VokSetup1::VokSetup1(SetupState& state)
    : forms::Form(state.sys.forms), CmdCancel(*this, "Cancel"), PicM(*this), LblS(*this),
      LblD(*this), List1(*this), File1(*this, state.sys.dos), List2(*this), LblFile(*this),
      Line1(*this, 4200, 4425, 4200, 5160, LineBlue, 4),
      Line2(*this, 6480, 5280, 6660, 5175, LineBlue, 4),
      Line3(*this, 6480, 5040, 6660, 5175, LineBlue, 4),
      Line4(*this, 4200, 5160, 6600, 5160, LineBlue, 4),
      Line5(*this, 0, 600, 11280, 600, LineBlue, 5),
      Line6(*this, 0, 5520, 11280, 5520, LineBlue, 5), FraUZ(*this),
      LblUZFiles(*this, FraUZ.container()), LblUZFiles2(*this, FraUZ.container()),
      LblPerCent(*this, FraUZ.container()), Image1(*this), Label1(*this), Duzocx1(state.sys.dos),
      state_(state) {
    SetCaption(forms::ApplicationTitle);
    SetBackColor(Cyan);
    SetForeColor(Navy);
    SetFont({"MS Sans Serif", 18, true});
    SetBorderStyle(forms::BorderStyle::Sizable, true);
    Move(0, 0, DesignWidth, DesignHeight);
    SetIcon(forms::FamilyIcon());

    Place(CmdCancel, 9600, 675, 1440, 390);
    Place(PicM, 0, 675, 11295, 390);
    PicM.SetBackColor(White);
    // The bar grows past the right edge; the button stays above it.
    CmdCancel.BringToFront();

    for (forms::Label* l : {&LblS, &LblD}) {
        l->SetBackColor(White);
        l->SetBorder(true);
        l->SetVisible(false);
    }
    Place(LblS, 75, 1125, 6525, 315);
    Place(LblD, 7080, 1125, 4095, 315);

    Place(List1, 75, 1500, 3840, 2985);
    Place(File1, 3960, 1500, 2715, 2820);
    Place(List2, 7080, 1500, 4140, 3765);
    List1.SetVisible(false);
    File1.SetVisible(false);
    List2.SetVisible(false);

    Place(LblFile, 4800, 4800, 1890, 240);
    LblFile.SetBackColor(Cyan);
    LblFile.SetAlignment(forms::Alignment::Center);

    // Line1 to Line4 form the arrow: down from 4425 to 5160, right to 6600, with the two strokes
    // of the head meeting at (6660, 5175).
    for (forms::LineControl* l : {&Line1, &Line2, &Line3, &Line4})
        l->SetVisible(false);

    Place(FraUZ, 120, 5640, 11205, 1140);
    FraUZ.SetBackColor(Cyan);
    Place(LblUZFiles, 120, 240, 10935, 375);
    LblUZFiles.SetBackColor(White);
    LblUZFiles.SetBorder(true);
    Place(LblUZFiles2, 2400, 720, 4815, 375);
    LblUZFiles2.SetTransparent(true);
    Place(LblPerCent, 7440, 720, 1335, 375);
    LblPerCent.SetTransparent(true);
    LblPerCent.SetAlignment(forms::Alignment::Center);
    LblPerCent.SetCaption("Label3");

    Place(Image1, 8760, 0, 480, 480);
    Image1.SetPicture(forms::FamilyIcon());

    Place(Label1, 240, 7080, 5895, 375);
    Label1.SetCaption(LinkLabelCaption);
    Label1.SetVisible(false);

    CmdCancel.OnClick = [this] { CmdCancel_Click(); };
    OnCancelKey = [this] {
        // Esc does not pass through the button, so the button's state is tested here; otherwise
        // Esc would ask even while Cancel is disabled or hidden.
        if (CmdCancel.Enabled() && CmdCancel.Visible())
            CmdCancel_Click();
    };
    OnResize = [this] { Form_Resize(); };
    // Closing the window is asking to cancel; the window itself stays.
    OnCloseBox = [this] {
        CmdCancel_Click();
        return false;
    };
    state.sys.answers.SetCancelButton([this] { CmdCancel_Click(); });
}

// The callback registered in the constructor holds this, so it is replaced with an empty one
// before the window goes.
VokSetup1::~VokSetup1() {
    state_.sys.answers.SetCancelButton({});
}

void VokSetup1::CmdCancel_Click() {
    if (MsgBox(state_, "Cancel Setup ?", vbYesNo, QString(), answers::CancelQuestionId) == vbYes)
        EndTheProgram(state_, 2);
}

// The outer width in twips goes unchanged into the bar's and the rules' pixel
// units, so they reach past the right edge whatever the window's size.
void VokSetup1::Form_Resize() {
    const double outerWidthTwips = Width();
    // With 15 twips a pixel, a width of 12975 gives 194625.
    const double asPixels = outerWidthTwips * forms::TwipsPerPixelX();
    PicM.SetWidth(asPixels);
    Line5.SetX2(asPixels);
    Line6.SetX2(asPixels);
}

void ShowMainWindow(SetupState& state, const QString& caption) {
    VokSetup1& main = state.main();
    SetHourglass(state);
    main.SetCaption(caption);
    main.Move(0, 0, state.sys.forms.ScreenWidth(), state.sys.forms.ScreenHeight() * 0.85);
    main.Show();
    main.Refresh();
    // PaintTitle leaves the size at 14, so 18 has to be set again before the title is printed.
    main.SetFontSize(18);
    main.SetFontBold(true);
    PaintTitle(state);
}

void PaintTitle(SetupState& state) {
    VokSetup1& main = state.main();
    main.Print(TitleText);
    main.SetFontSize(14);
}
