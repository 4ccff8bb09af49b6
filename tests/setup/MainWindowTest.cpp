// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its controls, showing it with the title, stretching the bar
// and the rules, and the Cancel button (also Esc, the close box and the cancel
// steps of response files).
#include "setup/SetupRuntime.h"
#include "setup/VokSetup1.h"
#include "support/LoggedEvents.h"
#include "support/TestPlatform.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct MainWindowTest : ::testing::Test {
    TestPlatform p;
    SetupState& s = p.s();
    VokSetup1& main = s.main();
    QString logFile;

    void SetUp() override {
        logFile = p.root.path() + "/install.log";
        // Boxes reads this log, so a test without it could not count the boxes and stops here.
        ASSERT_TRUE(p.log.Open(logFile));
    }
    // The steps become the prepared answers for the boxes that follow, so a test calls this before
    // it triggers one.
    void Respond(const char* steps) {
        p.answers.UseResponses(answers::ParseResponses(QString::fromUtf8(steps), p.root.path()));
    }
    // The log is read afresh on each call, so the result covers the boxes since SetUp, not just
    // those since the last call.
    std::vector<QJsonObject> Boxes() const { return LoggedEvents(logFile, "box"); }
    // The end the runtime has recorded, thrown at the next check; 0 for none.
    int EndCode() {
        // Input handlers run inside Qt's event delivery, which exceptions must not cross. The
        // tests therefore send the input first and ask for the recorded end here, outside the
        // handlers.
        try {
            p.forms.CheckEnd();
        } catch (const forms::EndProgram& end) {
            return end.exitCode;
        }
        return 0;
    }
};

// The height of one line of a list, measured with a line in it.
int RowHeightOf(forms::ListControl& list) {
    // An empty list has no row to measure, so a separate list with the same font and one item
    // supplies the height.
    QListWidget probe;
    probe.setFont(list.qt()->font());
    probe.addItem("Xg");
    return probe.sizeHintForRow(0);
}

TEST_F(MainWindowTest, ControlsStandAtTheirPlacesWithTheirStartVisibility) {
    struct Case {
        const char* name;
        // A reference, because the checks read the live control. The positions are in twips
        // relative to the parent, so those of LblUZFiles count from FraUZ.
        forms::Control& control;
        double left, top, width, height;
        bool visible;
    };
    const Case cases[] = {
        {"CmdCancel", main.CmdCancel, 9600, 675, 1440, 390, true},
        {"PicM", main.PicM, 0, 675, 11295, 390, true},
        {"LblS", main.LblS, 75, 1125, 6525, 315, false},
        {"LblD", main.LblD, 7080, 1125, 4095, 315, false},
        {"List1", main.List1, 75, 1500, 3840, 2985, false},
        {"File1", main.File1, 3960, 1500, 2715, 2820, false},
        {"List2", main.List2, 7080, 1500, 4140, 3765, false},
        {"LblFile", main.LblFile, 4800, 4800, 1890, 240, true},
        {"FraUZ", main.FraUZ, 120, 5640, 11205, 1140, true},
        {"LblUZFiles", main.LblUZFiles, 120, 240, 10935, 375, true},
        {"LblUZFiles2", main.LblUZFiles2, 2400, 720, 4815, 375, true},
        {"LblPerCent", main.LblPerCent, 7440, 720, 1335, 375, true},
        {"Image1", main.Image1, 8760, 0, 480, 480, true},
        {"Label1", main.Label1, 240, 7080, 5895, 375, false},
    };
    for (const Case& c : cases) {
        QRect expected(forms::TwipsToPixelsX(c.left), forms::TwipsToPixelsY(c.top),
                       forms::TwipsToPixelsX(c.width), forms::TwipsToPixelsY(c.height));
        // A list box shows whole lines only: its height drops to the last one.
        if (auto* list = dynamic_cast<forms::ListControl*>(&c.control)) {
            // For an empty list sizeHintForRow gives -1, which must not become the divisor below;
            // the probe's height is used instead.
            const int row = list->qt()->sizeHintForRow(0) > 0 ? list->qt()->sizeHintForRow(0)
                                                              : RowHeightOf(*list);
            // The frame takes its width at the top and again at the bottom.
            const int frame = 2 * list->qt()->frameWidth();
            const int height = c.control.widget()->height();
            // With rows of 16 pixels and a frame of 2 in all, a list laid out 100 high may end up
            // 98 high: 96 is six whole rows, and 98 is above 100 - 16, so less than one row was
            // lost.
            EXPECT_EQ((height - frame) % row, 0) << c.name << ": whole lines";
            EXPECT_GT(height, expected.height() - row) << c.name;
            // The real height has just been checked, so it replaces the expected one; for lists
            // the geometry check then tests position and width.
            expected.setHeight(height);
        }
        EXPECT_EQ(c.control.widget()->geometry(), expected) << c.name;
        EXPECT_EQ(c.control.Visible(), c.visible) << c.name;
    }
    // The parent matters for the position too: the geometry compared above is relative to it.
    EXPECT_EQ(main.LblUZFiles.widget()->parentWidget(), main.FraUZ.container());
    EXPECT_EQ(main.LblPerCent.Caption(), "Label3");
    EXPECT_EQ(main.LblFile.Caption(), "");
    EXPECT_EQ(main.CmdCancel.Caption(), "Cancel");
    EXPECT_EQ(main.Label1.Caption(),
              "Label1, unvisible,  only for linking,  Needed, do not take away");
    for (forms::LineControl* l : {&main.Line1, &main.Line2, &main.Line3, &main.Line4}) {
        EXPECT_FALSE(l->Visible());
        EXPECT_EQ(l->BorderWidth, 4);
        EXPECT_EQ(l->Color, QColor(0, 0, 192));
    }
    for (forms::LineControl* l : {&main.Line5, &main.Line6}) {
        EXPECT_TRUE(l->Visible());
        EXPECT_EQ(l->BorderWidth, 5);
    }
}

TEST_F(MainWindowTest, ShowMainWindowPrintsTheTitleOnceAndKeepsItMaximized) {
    main.SetWindowState(forms::WindowState::Maximized);
    ShowMainWindow(s, SetupCaption);
    EXPECT_TRUE(main.IsShown());
    EXPECT_EQ(main.Caption(), "VokandConsultation  Setup");
    EXPECT_EQ(main.GetWindowState(), forms::WindowState::Maximized);
    EXPECT_EQ(p.forms.GetMousePointer(), forms::MousePointer::Hourglass);
    EXPECT_EQ(main.FontSize(), 14);
    // The end of the printed title is kept as the mark for the later checks: if a repaint printed
    // again, CurrentX would move on.
    const double titleEnd = main.CurrentX;
    EXPECT_GT(titleEnd, 150);
    EXPECT_EQ(main.CurrentY, 0);

    // Each comparison adds 0 or 1. Only exact navy counts, so blended glyph edges and the lighter
    // blue (0, 0, 192) of the rules are left out.
    int navy = 0;
    const QImage& surface = main.Surface();
    for (int y = 0; y < 38; ++y)
        for (int x = 0; x < int(titleEnd); ++x)
            navy += QColor(surface.pixel(x, y)) == QColor(0, 0, 128);
    EXPECT_GT(navy, 100) << "the title in navy above the rule";

    QApplication::processEvents(); // the maximized size comes with the events
    // What shows without the Cancel button, whose focus frame comes and goes
    // with the window's activation.
    const auto withoutCancel = [&] {
        QImage image = main.Grab();
        // The temporary painter is destroyed at the end of this statement, so the image is
        // finished before it is returned.
        QPainter(&image).fillRect(main.CmdCancel.widget()->geometry(), Qt::black);
        return image;
    };
    const QImage before = withoutCancel();
    main.Refresh();
    // Hiding and showing makes the window paint again. Both pictures are taken after the events
    // have run, so they have the same size.
    main.Hide();
    main.Show();
    QApplication::processEvents();
    EXPECT_EQ(withoutCancel(), before) << "a repaint copies the surface and prints nothing";
    EXPECT_EQ(main.CurrentX, titleEnd);

    PaintTitle(s); // a later call prints in 14 points after the first text
    EXPECT_GT(main.CurrentX, titleEnd);
}

TEST_F(MainWindowTest, NormalBoundsAreTheScreenWidthAnd85PercentOfItsHeight) {
    // The screen size must be set before the window is shown, since the expected bounds follow
    // from it: 9000 wide and 6000 * 0.85 = 5100 high. No window state is set here, so the normal
    // bounds apply.
    p.forms.SetScreenSize(9000, 6000);
    ShowMainWindow(s, SetupCaption);
    EXPECT_EQ(main.Left(), 0);
    EXPECT_EQ(main.Top(), 0);
    EXPECT_EQ(main.widget()->frameGeometry().width(), forms::TwipsToPixelsX(9000));
    EXPECT_EQ(main.widget()->frameGeometry().height(), forms::TwipsToPixelsY(6000 * 0.85));
}

TEST_F(MainWindowTest, ResizeStretchesTheBarAndRulesByTheOuterWidthInTwips) {
    ShowMainWindow(s, SetupCaption);
    // A wide and then a narrower size shows that bar and rules shrink again as well as grow.
    for (int widthPixels : {900, 760}) {
        main.widget()->resize(widthPixels, 400);
        QApplication::processEvents();
        const double outerTwips = main.Width();
        // The outer width in twips is used as a number of pixels. At 15 twips to the pixel, a
        // window 900 pixels wide without a frame measures 13500 twips, so the bar becomes 13500
        // pixels wide and runs far past the window's edge.
        EXPECT_EQ(main.PicM.widget()->width(), qRound(outerTwips)) << widthPixels;
        EXPECT_EQ(forms::TwipsToPixelsX(main.Line5.X2), qRound(outerTwips)) << widthPixels;
        EXPECT_EQ(forms::TwipsToPixelsX(main.Line6.X2), qRound(outerTwips)) << widthPixels;
        EXPECT_GT(main.PicM.widget()->width(), main.widget()->width());
    }
    EXPECT_EQ(main.PicM.widget()->height(), forms::TwipsToPixelsY(390));
    // Cancel stays above the bar that now runs under it.
    const QPoint onCancel = main.CmdCancel.widget()->geometry().center();
    // childAt returns the topmost child at a point, so this fails if the widened bar covers the
    // button.
    EXPECT_EQ(main.widget()->childAt(onCancel), main.CmdCancel.widget());
}

// One answer to the cancel question: the name ends up in the test's name, steps feeds the prepared
// answers, and endCode is what EndCode must return, 0 when the run goes on.
struct CancelCase {
    const char* name;
    const char* steps;
    int endCode;
    const char* answer;
};

// Adds the parameter to the window fixture. Each TEST_P below runs once per answer, so three tests
// with two answers give six runs.
struct CancelTest : MainWindowTest, ::testing::WithParamInterface<CancelCase> {};

// Esc with the window (or one of its controls) focused asks as Cancel does.
TEST_P(CancelTest, EscActsAsTheCancelButton) {
    Respond(GetParam().steps);
    ShowMainWindow(s, SetupCaption);
    main.List1.SetVisible(true);
    main.List1.AddItem("A:\\");
    // A position other than the starting one is set and remembered, so that a reset by the cancel
    // question would be noticed.
    const int16_t posBefore = s.ProgressPos = 7;
    // The key goes to the list, not to the window, to show that Esc works from a focused control.
    QTest::keyClick(main.List1.widget(), Qt::Key_Escape);
    EXPECT_EQ(EndCode(), GetParam().endCode);
    EXPECT_EQ(s.ProgressPos, posBefore);
    EXPECT_TRUE(main.IsShown());
    EXPECT_EQ(main.List1.ListCount(), 1);
    const auto boxes = Boxes();
    // The size is asserted first because the next lines index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].value("title"), "VokSetup");
    EXPECT_EQ(boxes[0].value("text"), "Cancel Setup ?");
    EXPECT_EQ(boxes[0].value("icon"), "none");
    EXPECT_EQ(boxes[0].value("buttons"), "YesNo");
    EXPECT_EQ(boxes[0].value("answer"), GetParam().answer);
}

TEST_P(CancelTest, ClickingCancelAsks) {
    Respond(GetParam().steps);
    ShowMainWindow(s, SetupCaption);
    QTest::mouseClick(main.CmdCancel.qt(), Qt::LeftButton);
    EXPECT_EQ(EndCode(), GetParam().endCode);
    ASSERT_EQ(Boxes().size(), 1u);
}

TEST_P(CancelTest, TheCloseBoxAsksAndLeavesTheWindowOpen) {
    Respond(GetParam().steps);
    ShowMainWindow(s, SetupCaption);
    // Closing asks the question, but the window stays shown for either answer; with Yes the run
    // ends through the recorded code 2, not through the window's disappearance.
    main.widget()->close();
    EXPECT_TRUE(main.IsShown());
    EXPECT_EQ(EndCode(), GetParam().endCode);
    ASSERT_EQ(Boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, CancelTest,
                         ::testing::Values(CancelCase{"No", "box No\n", 0, "No"},
                                           CancelCase{"Yes", "box Yes\n", 2, "Yes"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, ACancelStepOfAResponseFilePressesCancelAtAPump) {
    // The first pump has to pass without a box. The second presses Cancel, and the box step
    // answers Yes, which ends the run with code 2.
    Respond("cancel after 2\nbox Yes title \"VokSetup\" text \"Cancel Setup ?\"\n");
    ShowMainWindow(s, SetupCaption);
    PumpEvents(s);
    EXPECT_TRUE(Boxes().empty());
    try {
        PumpEvents(s);
        // Reached only when the second pump returns normally instead of throwing.
        ADD_FAILURE() << "the second pump did not end the run";
    } catch (const forms::EndProgram& end) {
        EXPECT_EQ(end.exitCode, 2);
    }
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(MainWindowTest, EscDoesNothingWhileCancelIsDisabled) {
    Respond("");
    ShowMainWindow(s, SetupCaption);
    main.CmdCancel.SetEnabled(false);
    // No box may be logged and no end recorded: the key has to respect the disabled button rather
    // than ask the question by itself.
    QTest::keyClick(main.widget(), Qt::Key_Escape);
    EXPECT_EQ(EndCode(), 0);
    EXPECT_TRUE(Boxes().empty());
}

} // namespace
