// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/PathDlg.h"
#include "dialogs/PathValidation.h"
#include "log/InstallLog.h"
#include "platform/text/Text.h"
#include "setup/SetupRuntime.h"
#include "setup/VokSetup1.h"
#include <QWidget>

namespace {

// Shows the modal path dialog and hands its answer back to the caller. AskPath builds a PathDlg,
// whose constructor places, fills and wires the controls, then shows it and reads the result from
// the Tags of the hidden labels outPath and outButton. The chassis directory goes another way: it
// is written straight into state.ChassisDataPath. PathDirection "From" turns the dialog into a
// choice of source drive with one row.
const QColor OutlineGrey(0x80, 0x80, 0x80);
constexpr int OutlineWidth = 5;
constexpr int EnterKey = 13;

const QStringList ChassisFolderCandidates = {"C:\\KD", "D:\\KD", "E:\\KD", "F:\\KD"};

// The first folder that can be entered wins, in list order: with no C:\KD but both D:\KD and
// E:\KD, the answer is D:\KD. DefaultDestPath is the answer when none can be entered.
QString FoundChassisFolder(SetupState& state) {
    for (const QString& folder : ChassisFolderCandidates)
        if (CanEnterDir(state, folder))
            return folder;
    return state.DefaultDestPath;
}

// The found folder first and selected; DefaultDestPath offered after it. The
// found folder is listed once.
void FillProposals(forms::ComboBox& box, const QString& found, const QString& defaultDestPath) {
    box.AddItem(found);
    // When no candidate could be entered, found is DefaultDestPath itself and the box gets a
    // single entry.
    if (found != defaultDestPath)
        box.AddItem(defaultDestPath);
    box.SetListIndex(0);
}

void Name(forms::Control& control, const char* name) {
    control.widget()->setObjectName(QString::fromLatin1(name));
}

} // namespace

PathDlg::PathDlg(SetupState& state)
    : forms::Form(state.sys.forms), CmbPrDir(*this), CmbChDir(*this), Picture1(*this),
      Command1(*this, "&Continue"), Command2(*this, "&Exit Setup"),
      Shape2(*this, 225, 2175, 6315, 690, OutlineGrey, OutlineWidth),
      Shape1(*this, 225, 1050, 6315, 690, OutlineGrey, OutlineWidth), LblChDir(*this),
      Label1(*this), Label2(*this), inDrive(*this), outButton(*this), Label3(*this), outPath(*this),
      state_(state) {
    // The order matters: the handlers are attached last, so filling the boxes in Load runs none of
    // them.
    LayOut();
    Load();
    ConnectEvents();
}

PathDlg::~PathDlg() = default;

void PathDlg::LayOut() {
    SetBorderStyle(forms::BorderStyle::FixedSingle, false);
    SetOwner(state_.main());
    Move(3390, 495, 6825, 4020);
    SetCaption("PathDlg");
    SetBackColor(forms::SystemWindow);
    SetForeColor(forms::SystemWindowText);
    SetFont(forms::Font{});
    widget()->setObjectName("PathDlg");

    CmbPrDir.Move(3375, 1200, 2790, 300);
    CmbChDir.Move(3375, 2325, 2790, 300);
    Picture1.Move(360, 120, 480, 480);
    Command1.Move(1350, 3450, 1575, 375);
    Command2.Move(4800, 3450, 1575, 375);

    LblChDir.Move(300, 2325, 3015, 465);
    LblChDir.SetCaption("Chassis Data Directory  :   ");
    LblChDir.SetAlignment(forms::Alignment::Right);
    LblChDir.SetWordWrap(true);

    Label1.Move(1320, 120, 5415, 495);
    Label1.SetWordWrap(true);

    Label2.Move(375, 1200, 2940, 405);
    Label2.SetCaption("Program Directory  :   ");
    Label2.SetAlignment(forms::Alignment::Right);

    inDrive.Move(225, 3000, 735, 255);
    inDrive.SetVisible(false);
    outButton.Move(75, 3825, 975, 255);
    outButton.SetVisible(false);
    outPath.Move(150, 3450, 855, 255);
    outPath.SetVisible(false);

    Label3.Move(3150, 3150, 3615, 255);
    Label3.SetCaption("To quit Setup, choose the Exit button.");

    Name(CmbPrDir, "CmbPrDir");
    Name(CmbChDir, "CmbChDir");
    Name(Command1, "Command1");
    Name(Command2, "Command2");
    Name(LblChDir, "LblChDir");
    Name(Label1, "Label1");
    Name(Label2, "Label2");
    Name(Label3, "Label3");
}

void PathDlg::Load() {
    // A source is asked for: the folder search is skipped, ChassisDataPath keeps its value and
    // CmbChDir stays empty.
    if (state_.PathDirection == "From") {
        CmbPrDir.AddItem("A:\\");
        CmbPrDir.AddItem("B:\\");
        CmbPrDir.SetListIndex(0);
        return;
    }
    const QString found = FoundChassisFolder(state_);
    // Set by hand, because CmbChDir.OnChange is not connected yet while the boxes are filled.
    state_.ChassisDataPath = found;
    FillProposals(CmbPrDir, found, state_.DefaultDestPath);
    FillProposals(CmbChDir, found, state_.DefaultDestPath);
}

void PathDlg::ConnectEvents() {
    OnActivate = [this] { CmbPrDir.SetFocus(); };
    OnCloseBox = [] { return false; };
    CmbPrDir.OnKeyPress = [](int) {};
    // Enter in the second row only moves the focus to Continue; it does not press it.
    CmbChDir.OnKeyPress = [this](int key) {
        if (key == EnterKey)
            Command1.SetFocus();
    };
    // This keeps the text as typed, unchecked. Continue later replaces it with the validated form,
    // but Exit leaves the last typed text in the state.
    CmbChDir.OnChange = [this] { state_.ChassisDataPath = CmbChDir.Text(); };
    Command1.OnClick = [this] { Continue(); };
    Command2.OnClick = [this] { ExitSetup(); };
}

void PathDlg::LogPress(const QString& button) {
    // A hidden second row is logged as absent, which keeps it apart from a visible row left empty.
    const std::optional<QString> second =
        CmbChDir.Visible() ? std::optional<QString>(CmbChDir.Text()) : std::nullopt;
    state_.sys.log.Add(installlog::PathDialogEvent{Caption(), CmbPrDir.Text(), second, button});
}

// The default drive is taken from the entry itself, before any trimming. The
// message is titled with the given title, else with the rejected path.
bool PathDlg::ValidateOrWarn(QString& path, const std::optional<QString>& title) {
    // IsValidPath rewrites path in place, so the caller's string changes too: "C:\KD" is checked
    // with the default drive "C:" and comes back as "C:\KD\". The message below therefore shows
    // the text as far as the check had brought it.
    if (IsValidPath(state_, path, text::Left(path, 2)) != 0)
        return true;
    MsgBox(state_, "Not a valid path." + state_.LineBreak + path, vbOKOnly | vbExclamation,
           title.value_or(path));
    return false;
}

void PathDlg::Continue() {
    // Logged before validation, so a refused entry is in the log as well, in the spelling that was
    // typed.
    LogPress("Continue");
    EnteredPath = CmbPrDir.Text();
    TraceNote(state_, 1);
    if (!ValidateOrWarn(EnteredPath, Caption())) {
        CmbPrDir.SetFocus();
        return;
    }
    // Both Tags are set before the second row is checked. If that row is refused, the dialog stays
    // open and the next button press sets outButton again.
    outPath.Tag = EnteredPath;
    outButton.Tag = "continue";
    TraceNote(state_, 2);
    // In Edition 1 the second row is hidden but still read and checked here; it then holds the
    // folder that Load proposed.
    if (state_.PathDirection != "From") {
        state_.ChassisDataPath = CmbChDir.Text();
        if (!ValidateOrWarn(state_.ChassisDataPath, std::nullopt)) {
            CmbChDir.SetFocus();
            return;
        }
    }
    TraceNote(state_, 3);
    // Hidden, not unloaded: AskPath still has to read the Tags.
    Hide();
}

void PathDlg::ExitSetup() {
    LogPress("Exit");
    // Only the button is written. outPath keeps what an earlier Continue may have left there, so a
    // caller must look at the button before using the path.
    outButton.Tag = "exit";
    Hide();
}

bool PathDlg::StillShown() const {
    return IsShown();
}

QString PathDlg::Description() const {
    return "the path dialog \"" + widget()->windowTitle() + "\"";
}

// Plays a prepared answer through the same controls a person uses, so validation and logging run
// as usual. A row the step leaves out keeps its proposal; a row or button the dialog does not
// offer raises answers::Unanswered.
void PathDlg::Operate(const answers::Step& step) {
    if (step.first)
        CmbPrDir.SetText(*step.first);
    if (step.second) {
        if (!CmbChDir.Visible())
            throw answers::Unanswered{
                state_.sys.answers.Where(step) +
                QStringLiteral(": the path dialog shows no second row to type \"%1\" into")
                    .arg(*step.second)};
        CmbChDir.SetText(*step.second);
    }
    if (step.button == "Continue")
        Command1.Click();
    else if (step.button == "Exit")
        Command2.Click();
    else
        throw answers::Unanswered{
            state_.sys.answers.Where(step) +
            QStringLiteral(": the path dialog has no button \"%1\"").arg(step.button)};
}

// Accepts the proposals as they stand, still subject to the checks in Continue.
void PathDlg::OperateDefault() {
    Command1.Click();
}

void AskPath(SetupState& state, const QString& caption, const QString& prompt,
             const QString& rowCaption, const QString& defaultDrive, QString& resultPath,
             QString& resultButton) {
    // The hourglass covers the constructor, which may try several drives in turn; the normal
    // pointer is back before the dialog waits for input.
    SetHourglass(state);
    PathDlg dialog(state);
    dialog.SetCaption(caption);
    dialog.Label1.SetCaption(prompt);
    dialog.Label2.SetCaption(rowCaption);
    dialog.inDrive.Tag = defaultDrive;
    PlaceDialog(state, dialog);
    SetDefaultPointer(state);
    // Hidden only after construction, so Load has already run. LogPress and Operate ask
    // CmbChDir.Visible() to learn whether the row counts.
    if (state.PathDirection == "From" || state.Edition == 1) {
        dialog.Shape2.SetVisible(false);
        dialog.LblChDir.SetVisible(false);
        dialog.CmbChDir.SetVisible(false);
    }
    state.sys.answers.ShowModal(dialog);
    // The results must be copied out before Unload. resultButton is "continue" or "exit" after a
    // button press.
    resultPath = dialog.outPath.Tag;
    resultButton = dialog.outButton.Tag;
    dialog.Unload();
}
