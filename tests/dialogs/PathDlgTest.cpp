// SPDX-License-Identifier: GPL-3.0-or-later
// The path dialog as a user drives it: real key presses and clicks on the
// offscreen platform, message boxes answered by a person (BoxClicker) or by
// response steps, results checked through AskPath and the install log.
#include "dialogs/PathDlg.h"
#include "dialogs/DialogTestSupport.h"
#include "platform/answers/Answers.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs the path dialog in three ways: built but not shown, to read what its load step proposes;
// shown without a modal loop, so that a test can send single keys; and through AskPath, whose
// modal loop blocks the test while a timer plays the user. Drives and setup state live in a
// TestPlatform and must be prepared before the dialog is built, because the load step reads them.
// Results come back as the path and button AskPath fills in, as ChassisDataPath for the second
// row, and as install log events.
const QString Caption = SetupCaption;
const QString FromPrompt = "Please enter the drive or path containing the VokandWIN source files.";
const QString ToPrompt = "If you want to install the program in a different directory and/or "
                         "drive, type the name of the directory.";

// Filled by AskPath through its last two arguments. Both start empty, so a path that is still
// empty after Exit means that no first path was accepted.
struct Result {
    QString path, button;
};

class PathDlgTest : public ::testing::Test {
  protected:
    // Opens the install log before any dialog exists, so that the first event is already caught.
    PathDlgTest() : log(tp) {
        // Line feed followed by carriage return. The log keeps both characters, while the text
        // read back from a message box has a single "\n", which is why the two are compared with
        // different strings below.
        s().LineBreak = LineBreakText();
        // What "To" proposes when no drive has a KD folder; the second entry of the list when one
        // has.
        s().DefaultDestPath = "C:\\VOKANDW";
    }
    SetupState& s() { return tp.s(); }

    // AskPath as the install sequence calls it; whileShown runs once the
    // dialog is on the screen, inside its modal loop.
    Result Ask(const QString& direction, const std::function<void(QWidget&)>& whileShown = {}) {
        // Has to be set before AskPath builds the dialog: it decides which proposals are loaded
        // and whether the second row shows.
        s().PathDirection = direction;
        const bool from = direction == "From";
        // AskPath does not return until the dialog closes, so the test's actions must come from a
        // timer that ticks inside its event loop.
        QTimer poll;
        // Keeps the actions to one run per Ask. The timer goes on ticking while the dialog is
        // open, and would otherwise repeat them if they did not close it.
        bool ran = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* window = ShownWindow("PathDlg");
            if (ran || !window || !whileShown)
                return;
            ran = true;
            // Focus and key handling depend on the window being active, so the actions wait for
            // that and not just for visibility.
            EXPECT_TRUE(QTest::qWaitForWindowActive(window));
            whileShown(*window);
        });
        poll.start(10);
        // A test that leaves the dialog open fails instead of hanging.
        QTimer guard;
        // One shot after 20 seconds. It records the failure and then presses Exit, so that the
        // modal loop ends and the remaining tests can still run.
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* window = ShownWindow("PathDlg")) {
                ADD_FAILURE() << "the path dialog was left open";
                window->findChild<QPushButton*>("Command2")->click();
            }
        });
        guard.start(20000);
        Result r;
        // The direction also picks the default drive, A: for "From" and C: for "To".
        AskPath(s(), Caption, from ? FromPrompt : ToPrompt,
                from ? "Install From  :   " : "Program Directory  :   ", from ? "A:" : "C:", r.path,
                r.button);
        return r;
    }

    // Must stay declared before log: members are built in this order, and LogFile opens its file
    // through this platform, in this platform's temporary folder.
    TestPlatform tp;
    LogFile log;
};

// Finds the control by type and object name, since the actions are handed only the window. A name
// that does not match gives null, which the callers do not expect.
QComboBox* Combo(QWidget& window, const char* name) {
    return window.findChild<QComboBox*>(name);
}
QPushButton* Button(QWidget& window, const char* name) {
    return window.findChild<QPushButton*>(name);
}
// Types into a combo box's edit field as a user does: select all, type over it.
void TypeInto(QComboBox* combo, const QString& text) {
    QLineEdit* edit = combo->lineEdit();
    // The keys go to the edit field inside the combo box. They arrive one at a time, so the dialog
    // sees a change for the emptied field and for every character, as with real typing.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}
// When the click opens a message box, this returns only after the box is answered. BoxClicker does
// that from its own timer, which ticks inside the box's event loop, so the next statement already
// sees the dialog as it is afterwards.
void Press(QWidget& window, const char* button) {
    QTest::mouseClick(Button(window, button), Qt::LeftButton);
}
// Reads the list through the forms wrapper, whose entries count from 0.
QStringList Entries(const forms::ComboBox& box) {
    QStringList entries;
    for (int i = 0; i < box.ListCount(); ++i)
        entries << box.List(i);
    return entries;
}
// The control that has the focus in the window (or gets it back when the
// window is active again after a message box).
QWidget* FocusedControl(QWidget& window) {
    // QWidget::focusWidget on the window gives the child that last had the focus, even while the
    // window is inactive; QApplication::focusWidget would give null then.
    QWidget* focus = window.focusWidget();
    // A combo box's edit field stands for the combo box.
    if (focus && qobject_cast<QComboBox*>(focus->parentWidget()))
        return focus->parentWidget();
    return focus;
}

// ---- the load step ------------------------------------------------------------

TEST_F(PathDlgTest, FromProposesTheFloppyDrives) {
    s().PathDirection = "From";
    PathDlg dialog(s());
    EXPECT_EQ(Entries(dialog.CmbPrDir), QStringList({"A:\\", "B:\\"}));
    EXPECT_EQ(dialog.CmbPrDir.Text(), "A:\\");
    // The second row has no use in this direction, so it gets neither entries nor text.
    EXPECT_EQ(dialog.CmbChDir.ListCount(), 0);
    EXPECT_EQ(dialog.CmbChDir.Text(), "");
    // The Tags hold the outcome. They stay empty until a button is handled, which the key tests
    // below use to show that nothing was pressed.
    EXPECT_TRUE(dialog.outPath.Tag.isEmpty());
    EXPECT_TRUE(dialog.outButton.Tag.isEmpty());
}

TEST_F(PathDlgTest, ToProposesTheFirstChassisFolderThatCanBeEntered) {
    // The drives that get a KD folder, and the one folder that must be proposed.
    struct Case {
        std::vector<QChar> drivesWithKd;
        QString found;
    };
    // The search goes from C: to F: and stops at the first hit. With KD on both C: and D:, for
    // example, only C:\KD is listed, followed by the default.
    const Case cases[] = {
        {{'C', 'D'}, "C:\\KD"},
        {{'D'}, "D:\\KD"},
        {{'E', 'F'}, "E:\\KD"},
        {{'F'}, "F:\\KD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found.toStdString());
        // A new platform for each case, hiding the fixture's, so that folders of an earlier case
        // cannot be found. Its state lacks the fixture's settings, which is why DefaultDestPath is
        // set again below.
        TestPlatform tp;
        for (const QChar drive : {'E', 'F'}) {
            // The folder must exist before it is mapped; a drive mapped to a missing folder acts
            // as one without a medium.
            QDir().mkpath(tp.hostOf(drive));
            tp.dos.MapDrive(drive, tp.hostOf(drive));
        }
        for (const QChar drive : c.drivesWithKd)
            tp.put(drive, "KD/A-XX.CHC");
        tp.s().DefaultDestPath = "C:\\VOKANDW";
        tp.s().PathDirection = "To";
        PathDlg dialog(tp.s());
        for (const forms::ComboBox* box : {&dialog.CmbPrDir, &dialog.CmbChDir}) {
            EXPECT_EQ(Entries(*box), QStringList({c.found, "C:\\VOKANDW"}));
            EXPECT_EQ(box->Text(), c.found);
        }
        // Loading the second row already stores its text in the setup state, before any button is
        // pressed.
        EXPECT_EQ(tp.s().ChassisDataPath, c.found);
        // Trying the folders must not move the current directory.
        EXPECT_EQ(tp.dos.CurDir(), "C:\\");
    }
}

TEST_F(PathDlgTest, ToWithoutAChassisFolderProposesTheDefaultOnly) {
    // A drive letter that exists but cannot be read. The search has to pass over it and still end
    // with the default.
    tp.dos.MapDrive('E', tp.root.path() + "/no-medium");
    s().PathDirection = "To";
    PathDlg dialog(s());
    for (const forms::ComboBox* box : {&dialog.CmbPrDir, &dialog.CmbChDir}) {
        EXPECT_EQ(Entries(*box), QStringList({"C:\\VOKANDW"}));
        EXPECT_EQ(box->Text(), "C:\\VOKANDW");
    }
    EXPECT_EQ(s().ChassisDataPath, "C:\\VOKANDW");
}

TEST_F(PathDlgTest, TheDefaultIsOfferedUnlessItIsTheFoundFolderExactly) {
    tp.put('C', "KD/A-XX.CHC");
    s().PathDirection = "To";
    // The default equals the folder that will be found, so it must not be listed twice.
    s().DefaultDestPath = "C:\\KD";
    {
        // The inner block destroys this dialog before the default changes and the second one is
        // loaded.
        PathDlg dialog(s());
        EXPECT_EQ(Entries(dialog.CmbPrDir), QStringList({"C:\\KD"}));
    }
    // The comparison is by exact text. The same folder in lower case counts as different, and both
    // spellings are listed.
    s().DefaultDestPath = "c:\\kd";
    PathDlg dialog(s());
    EXPECT_EQ(Entries(dialog.CmbPrDir), QStringList({"C:\\KD", "c:\\kd"}));
}

TEST_F(PathDlgTest, ControlsStandWhereTheFormPutsThem) {
    s().PathDirection = "To";
    PathDlg dialog(s());
    // Expected place of a control, in the form's own units (twips) and not in pixels.
    struct Place {
        const forms::Control* control;
        double left, top, width, height;
    };
    const Place places[] = {
        {&dialog.CmbPrDir, 3375, 1200, 2790, 300}, {&dialog.CmbChDir, 3375, 2325, 2790, 300},
        {&dialog.Picture1, 360, 120, 480, 480},    {&dialog.Command1, 1350, 3450, 1575, 375},
        {&dialog.Command2, 4800, 3450, 1575, 375}, {&dialog.LblChDir, 300, 2325, 3015, 465},
        {&dialog.Label1, 1320, 120, 5415, 495},    {&dialog.Label2, 375, 1200, 2940, 405},
        {&dialog.inDrive, 225, 3000, 735, 255},    {&dialog.outButton, 75, 3825, 975, 255},
        {&dialog.Label3, 3150, 3150, 3615, 255},   {&dialog.outPath, 150, 3450, 855, 255},
    };
    for (const Place& p : places) {
        EXPECT_DOUBLE_EQ(p.control->Left(), p.left);
        EXPECT_DOUBLE_EQ(p.control->Top(), p.top);
        EXPECT_DOUBLE_EQ(p.control->Width(), p.width);
        EXPECT_DOUBLE_EQ(p.control->Height(), p.height);
    }
    // PlaceDialog works from this size: on a screen 15360 wide it gives a left edge of (15360 -
    // 6825) / 2 = 4267.5, as checked further down.
    EXPECT_DOUBLE_EQ(dialog.Width(), 6825);
    EXPECT_DOUBLE_EQ(dialog.Height(), 4020);
    for (const forms::ShapeControl* shape : {&dialog.Shape1, &dialog.Shape2}) {
        EXPECT_EQ(shape->BorderColor, QColor(0x80, 0x80, 0x80));
        EXPECT_EQ(shape->BorderWidth, 5);
        EXPECT_EQ(shape->Width, 6315);
    }
    EXPECT_EQ(dialog.Shape1.Top, 1050);
    EXPECT_EQ(dialog.Shape2.Top, 2175);
    EXPECT_EQ(dialog.Command1.Caption(), "&Continue");
    EXPECT_EQ(dialog.Command2.Caption(), "&Exit Setup");
    EXPECT_EQ(dialog.LblChDir.Caption(), "Chassis Data Directory  :   ");
    EXPECT_EQ(dialog.Label3.Caption(), "To quit Setup, choose the Exit button.");
    for (const forms::Label* hidden : {&dialog.inDrive, &dialog.outButton, &dialog.outPath})
        EXPECT_FALSE(hidden->Visible());
}

// ---- keys ------------------------------------------------------------------------

class ShownPathDlgTest : public PathDlgTest {
  protected:
    // Shows the dialog without a modal loop and returns, so the test body itself can send keys and
    // look at the dialog in between, which Ask does not allow.
    void Show(const QString& direction) {
        s().PathDirection = direction;
        dialog = std::make_unique<PathDlg>(s());
        dialog->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->widget()));
    }
    QWidget& window() { return *dialog->widget(); }
    // Belongs to the derived fixture and is therefore destroyed before the base's platform, whose
    // setup state the dialog was given.
    std::unique_ptr<PathDlg> dialog;
};

TEST_F(ShownPathDlgTest, FocusStartsInTheFirstRowAndTabsInOrder) {
    Show("To");
    EXPECT_EQ(FocusedControl(window()), Combo(window(), "CmbPrDir"));
    const char* order[] = {"CmbChDir", "Command1", "Command2"};
    for (const char* next : order) {
        // Sent to whatever has the focus at that moment, so each step starts where the previous
        // Tab ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(FocusedControl(window())->objectName(), next);
    }
}

TEST_F(ShownPathDlgTest, EnterInTheChassisRowMovesToContinueWithoutPressingIt) {
    Show("To");
    tp.answers.UseResponses({}); // a message box would fail the test
    // A path that Continue would refuse with a message. If Enter pressed the button, a box would
    // open for which there is no response.
    TypeInto(Combo(window(), "CmbChDir"), "C:\\X+Y");
    QTest::keyClick(Combo(window(), "CmbChDir")->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(FocusedControl(window()), Button(window(), "Command1"));
    EXPECT_TRUE(dialog->StillShown());
    EXPECT_TRUE(dialog->outButton.Tag.isEmpty());
    // Handling a button writes a "dialog" event, so an empty list is further proof that Continue
    // was not run.
    EXPECT_TRUE(log.Events("dialog").empty());
}

TEST_F(ShownPathDlgTest, EnterInTheFirstRowDoesNothing) {
    Show("To");
    tp.answers.UseResponses({});
    // Has no drive letter, so it would bring up messages if Enter started the validation.
    TypeInto(Combo(window(), "CmbPrDir"), "KD");
    QTest::keyClick(Combo(window(), "CmbPrDir")->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(FocusedControl(window()), Combo(window(), "CmbPrDir"));
    EXPECT_TRUE(dialog->StillShown());
    EXPECT_TRUE(dialog->outButton.Tag.isEmpty());
    // The one entry is the default, as no drive has a KD folder here. An editable QComboBox by
    // default adds the typed text to its list on Enter.
    EXPECT_EQ(dialog->CmbPrDir.ListCount(), 1); // nothing added to the list
}

// The setup state is updated on each change and not only by Continue. It holds the raw text at
// this point; the closing backslash is added by validation.
TEST_F(ShownPathDlgTest, TheChassisPathFollowsEveryEdit) {
    Show("To");
    QLineEdit* edit = Combo(window(), "CmbChDir")->lineEdit();
    TypeInto(Combo(window(), "CmbChDir"), "D:\\CH");
    EXPECT_EQ(s().ChassisDataPath, "D:\\CH");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(s().ChassisDataPath, "D:\\C");
}

// ---- AskPath ---------------------------------------------------------------------

TEST_F(PathDlgTest, FromShowsOneRowAndReturnsTheTypedPathInNormalForm) {
    // Starts as true, so the check below fails if the actions never ran.
    bool chassisRowShown = true;
    QString label2;
    const Result r = Ask("From", [&](QWidget& w) {
        chassisRowShown =
            Combo(w, "CmbChDir")->isVisible() || w.findChild<QWidget*>("LblChDir")->isVisible();
        label2 = w.findChild<QLabel*>("Label2")->text();
        TypeInto(Combo(w, "CmbPrDir"), "c:\\new");
        Press(w, "Command1");
    });
    EXPECT_FALSE(chassisRowShown);
    EXPECT_EQ(label2, "Install From  :   ");
    EXPECT_EQ(r.button, "continue");
    // Validation adds the closing backslash but keeps the letters as typed.
    EXPECT_EQ(r.path, "c:\\new\\");
    // Validating a path makes its drive current.
    EXPECT_EQ(tp.dos.CurrentDrive(), QChar('C'));
    const auto dialogs = log.Events("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["form"].toString(), "PathDlg");
    EXPECT_EQ(dialogs[0]["caption"].toString(), Caption);
    // The event holds the text as it stood in the row, without the added backslash. A hidden
    // second row is logged as null, not as an empty string.
    EXPECT_EQ(dialogs[0]["first"].toString(), "c:\\new");
    EXPECT_TRUE(dialogs[0]["second"].isNull());
    EXPECT_EQ(dialogs[0]["button"].toString(), "Continue");
}

TEST_F(PathDlgTest, FromOnADriveWithoutMediumStaysOpen) {
    tp.dos.MapDrive('A', tp.root.path() + "/no-medium");
    BoxClicker person;
    bool stillShown = false;
    const Result r = Ask("From", [&](QWidget& w) {
        Press(w, "Command1");
        // Read before Exit is pressed; afterwards the window would be closed in any case.
        stillShown = w.isVisible();
        Press(w, "Command2");
    });
    EXPECT_TRUE(stillShown);
    ASSERT_EQ(person.seen().size(), 1u);
    EXPECT_EQ(person.seen()[0].title, Caption);
    EXPECT_EQ(person.seen()[0].text, "Not a valid path.\nA:\\");
    EXPECT_EQ(log.Events("box")[0]["text"].toString(),
              "Not a valid path." + LineBreakText() + "A:\\");
    EXPECT_EQ(r.button, "exit");
    EXPECT_EQ(r.path, "");
}

TEST_F(PathDlgTest, ExitBeforeAnyContinueReturnsAnEmptyPath) {
    tp.put('C', "KD/A-XX.CHC");
    const Result r = Ask("To", [&](QWidget& w) { Press(w, "Command2"); });
    EXPECT_EQ(r.button, "exit");
    // The row did hold C:\KD, as the log shows, but a path is returned only after Continue has
    // accepted it.
    EXPECT_EQ(r.path, "");
    const auto dialogs = log.Events("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["first"].toString(), "C:\\KD");
    EXPECT_EQ(dialogs[0]["second"].toString(), "C:\\KD");
    EXPECT_EQ(dialogs[0]["button"].toString(), "Exit");
}

TEST_F(PathDlgTest, AnInvalidFirstPathShowsBothMessagesAndKeepsTheDialog) {
    tp.put('C', "KD/A-XX.CHC");
    BoxClicker person;
    QString focusAfterMessage;
    const Result r = Ask("To", [&](QWidget& w) {
        // The first two characters of the text are passed on as the default drive. "KD" is not a
        // letter and a colon, so IsValidPath shows its own message and fails, and the dialog then
        // adds its "Not a valid path." box.
        TypeInto(Combo(w, "CmbPrDir"), "KD");
        Press(w, "Command1");
        QWidget* focus = FocusedControl(w);
        focusAfterMessage = focus ? focus->objectName() : "nothing";
        // Here the first two characters are "D:", a proper default drive, and the missing root
        // backslash is filled in: D:VOK becomes D:\VOK\.
        TypeInto(Combo(w, "CmbPrDir"), "D:VOK");
        Press(w, "Command1");
    });
    EXPECT_EQ(focusAfterMessage, "CmbPrDir");
    ASSERT_EQ(person.seen().size(), 2u);
    EXPECT_EQ(person.seen()[0].title, "Setup Kit Error");
    EXPECT_TRUE(person.seen()[0].text.contains("You passed,  \"KD\"."));
    EXPECT_EQ(person.seen()[1].title, Caption);
    EXPECT_EQ(person.seen()[1].text, "Not a valid path.\nKD");
    const auto boxes = log.Events("box");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]["icon"].toString(), "information");
    EXPECT_EQ(boxes[1]["title"].toString(), Caption);
    EXPECT_EQ(boxes[1]["text"].toString(), "Not a valid path." + LineBreakText() + "KD");
    EXPECT_EQ(boxes[1]["icon"].toString(), "exclamation");
    EXPECT_EQ(boxes[1]["buttons"].toString(), "OK");
    EXPECT_EQ(r.button, "continue");
    EXPECT_EQ(r.path, "D:\\VOK\\");
    EXPECT_EQ(s().ChassisDataPath, "C:\\KD\\");
}

TEST_F(PathDlgTest, ALeadingBlankMakesTheDefaultDriveMalformed) {
    BoxClicker person;
    const Result r = Ask("From", [&](QWidget& w) {
        // The first two characters are a blank and "C", hence the complaint about " C". The path
        // itself is trimmed before it is refused, so the second message shows it without the
        // blank.
        TypeInto(Combo(w, "CmbPrDir"), " C:\\SRC");
        Press(w, "Command1");
        Press(w, "Command2");
    });
    ASSERT_EQ(person.seen().size(), 2u);
    EXPECT_TRUE(person.seen()[0].text.contains("You passed,  \" C\"."));
    EXPECT_EQ(person.seen()[1].text, "Not a valid path.\nC:\\SRC");
    EXPECT_EQ(r.button, "exit");
    EXPECT_EQ(r.path, "");
}

TEST_F(PathDlgTest, AnInvalidSecondPathIsTheTitleAndExitKeepsTheFirst) {
    tp.put('C', "KD/A-XX.CHC");
    BoxClicker person;
    QString focusAfterMessage;
    const Result r = Ask("To", [&](QWidget& w) {
        // The first row is accepted and only the second is refused, which separates the handling
        // of the two.
        TypeInto(Combo(w, "CmbPrDir"), "C:\\VOKANDW");
        TypeInto(Combo(w, "CmbChDir"), "C:\\X+Y");
        Press(w, "Command1");
        QWidget* focus = FocusedControl(w);
        focusAfterMessage = focus ? focus->objectName() : "nothing";
        Press(w, "Command2");
    });
    EXPECT_EQ(focusAfterMessage, "CmbChDir");
    ASSERT_EQ(person.seen().size(), 1u);
    // For the second row the box carries the path as its title, not the caption. The backslash
    // shows that the path was rewritten before the plus sign was refused.
    EXPECT_EQ(person.seen()[0].title, "C:\\X+Y\\");
    EXPECT_EQ(log.Events("box")[0]["title"].toString(), "C:\\X+Y\\");
    EXPECT_EQ(log.Events("box")[0]["text"].toString(),
              "Not a valid path." + LineBreakText() + "C:\\X+Y\\");
    EXPECT_EQ(s().ChassisDataPath, "C:\\X+Y\\");
    EXPECT_EQ(r.button, "exit");
    // The first path was stored when Continue accepted it, and the later Exit does not clear it.
    EXPECT_EQ(r.path, "C:\\VOKANDW\\");
    const auto dialogs = log.Events("dialog");
    // One event for each button press. The first was logged with the text as typed, before
    // validation.
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0]["second"].toString(), "C:\\X+Y");
    EXPECT_EQ(dialogs[1]["button"].toString(), "Exit");
}

TEST_F(PathDlgTest, ToReturnsBothPathsInNormalForm) {
    tp.put('D', "KD/A-XX.CHC");
    const Result r = Ask("To", [&](QWidget& w) {
        TypeInto(Combo(w, "CmbPrDir"), "C:\\Vokand Win");
        Press(w, "Command1");
    });
    EXPECT_EQ(r.button, "continue");
    EXPECT_EQ(r.path, "C:\\Vokand Win\\");
    EXPECT_EQ(s().ChassisDataPath, "D:\\KD\\");
    EXPECT_EQ(tp.dos.CurrentDrive(), QChar('D')); // the last path validated
}

TEST_F(PathDlgTest, EditionOneHidesTheChassisRowButStillValidatesIt) {
    tp.put('C', "KD/A-XX.CHC");
    // Set before the dialog is built, which is when the rows are laid out.
    s().Edition = 1;
    bool chassisRowShown = true;
    const Result r = Ask("To", [&](QWidget& w) {
        chassisRowShown = Combo(w, "CmbChDir")->isVisible();
        Press(w, "Command1");
    });
    EXPECT_FALSE(chassisRowShown);
    EXPECT_EQ(r.button, "continue");
    EXPECT_EQ(r.path, "C:\\KD\\");
    // The closing backslash proves that the hidden row was validated, as the load step stores
    // C:\KD without it.
    EXPECT_EQ(s().ChassisDataPath, "C:\\KD\\");
    const auto dialogs = log.Events("dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0]["second"].isNull());
}

TEST_F(PathDlgTest, PlacedOnTheScreenBeforeItIsShown) {
    // The placement is computed from this size: the left edge is (15360 - 6825) / 2 = 4267.5 and
    // the top is (11520 * 0.85 - 4020) / 2 = 2886.
    tp.forms.SetScreenSize(15360, 11520);
    double left = 0, top = 0;
    Ask("From", [&](QWidget& w) {
        left = w.x() * forms::TwipsPerPixelX();
        top = w.y() * forms::TwipsPerPixelY();
        Press(w, "Command2");
    });
    // Windows stand on whole pixels, so the result may be off by up to one pixel.
    EXPECT_NEAR(left, 4267.5, forms::TwipsPerPixelX());
    EXPECT_NEAR(top, 2886, forms::TwipsPerPixelY());
}

// ---- operated by responses ---------------------------------------------------------

TEST_F(PathDlgTest, ResponseStepsTypeAndPress) {
    tp.put('C', "KD/A-XX.CHC");
    // The last step names only the second row, so the first keeps C:\VOK from the step before. The
    // box step must match the title and, through the asterisk, the start of the text.
    tp.answers.UseResponses(
        answers::ParseResponses("path first \"C:\\VOK\" second \"C:\\X+Y\" Continue\n"
                                "box OK title \"C:\\X+Y\\\" text \"Not a valid path.*\"\n"
                                "path second \"D:\\NEWKD\" Continue\n",
                                tp.root.path()));
    const Result r = Ask("To");
    EXPECT_EQ(tp.answers.StepsLeft(), 0);
    EXPECT_EQ(r.button, "continue");
    EXPECT_EQ(r.path, "C:\\VOK\\");
    EXPECT_EQ(s().ChassisDataPath, "D:\\NEWKD\\");
    const auto dialogs = log.Events("dialog");
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1]["first"].toString(), "C:\\VOK");
    EXPECT_EQ(dialogs[1]["second"].toString(), "D:\\NEWKD");
}

TEST_F(PathDlgTest, ContinueHandsItsStepsToTheTrace) {
    tp.answers.UseResponses(
        answers::ParseResponses("path first \"KD\" Continue\n"
                                "box OK title \"Setup Kit Error\"\n"
                                "box OK\n"
                                "path first \"C:\\VOK\" second \"C:\\X+Y\" Continue\n"
                                "box OK\n"
                                "path second \"C:\\KD\" Continue\n",
                                tp.root.path()));
    tp.log.SetTrace(true); // trace notes reach the log only with tracing on
    Ask("To");
    QStringList traces;
    for (const QJsonObject& e : log.Events("trace"))
        traces << e["value"].toString();
    // Three presses of Continue, each tracing how far it got: refused at the first path (1),
    // refused at the second (1, 2), and accepted (1, 2, 3).
    EXPECT_EQ(traces, QStringList({"1", "1", "2", "1", "2", "3"}));
}

TEST_F(PathDlgTest, UnattendedTakesWhatIsProposed) {
    tp.put('C', "KD/A-XX.CHC");
    // No steps are given; the dialog is answered with Continue on the proposed texts.
    tp.answers.UseUnattended();
    const Result r = Ask("To");
    EXPECT_EQ(r.button, "continue");
    EXPECT_EQ(r.path, "C:\\KD\\");
    EXPECT_EQ(s().ChassisDataPath, "C:\\KD\\");
}

TEST_F(PathDlgTest, ASecondTextForAHiddenRowIsNotAnswered) {
    tp.answers.UseResponses(
        answers::ParseResponses("path second \"C:\\KD\" Continue\n", tp.root.path()));
    // "From" hides the second row, so a step that names it cannot be carried out. The exception
    // travels out through AskPath.
    EXPECT_THROW(Ask("From"), answers::Unanswered);
}

} // namespace
