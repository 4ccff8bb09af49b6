// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/ChassisFiles.h"
#include "media/StpChooF.h"
#include "support/TestPlatform.h"
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Drives the Choose Files dialog through real mouse clicks and through response steps, and checks
// what its marks mean afterwards. Record stores file names the way a scan would, ShowAndDo runs a
// test's clicks inside the modal dialog, and Lines reads the marks back once it has closed. Marks,
// entries and the cancel flag live in the SetupState of the platform, so tests that loop over
// cases build a new TestPlatform for each one.
struct ChooseFixture : ::testing::Test {
    TestPlatform p;

    void SetUp() override {
        // Line feed first, then carriage return; the legend the dialog shows is expected with its
        // breaks in this order.
        p.s().LineBreak = QString(QChar(10)) + QChar(13);
        // Leaves ChassisFileLast at -1, which Record relies on for its first index.
        ClearChassisFileList(p.s());
    }
    StpChooF& dialog() { return p.s().chooseFiles(); }
    void Record(const QStringList& names) {
        for (const QString& name : names) {
            // Raised before the call, because it is the index of the last entry and not a count:
            // from -1 the first name goes to entry 0.
            ++p.s().ChassisFileLast;
            ChassisMakerName(p.s(), p.s().ChassisFileLast, name);
        }
    }
    QStringList Lines() {
        QStringList lines;
        for (int i = 0; i < dialog().LstChoose.ListCount(); ++i)
            lines << dialog().LstChoose.List(i);
        return lines;
    }
    // What a person does: a mouse click on the line.
    void ClickLine(int line) {
        QListWidget* list = dialog().LstChoose.qt();
        // The item's rectangle is given in viewport coordinates, so a line scrolled out of sight
        // would be clicked beside the visible area.
        list->scrollToItem(list->item(line));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(line)).center());
    }
    void Press(forms::CommandButton& button) { QTest::mouseClick(button.qt(), Qt::LeftButton); }
    // Shows the dialog as the install sequence does; act runs inside its modal loop.
    void ShowAndDo(std::function<void()> act) {
        bool acted = false;
        // ShowChooseFiles does not return while the dialog is open, so the clicks are queued
        // beforehand and run once its event loop turns. The act has to close the dialog, or the
        // call below would not come back.
        QTimer::singleShot(0, [&] {
            act();
            acted = true;
        });
        ShowChooseFiles(p.s());
        // Without this a dialog that returned at once, before the timer fired, would pass with
        // none of the act's checks having run.
        EXPECT_TRUE(acted);
        EXPECT_FALSE(dialog().IsShown());
    }
};

TEST_F(ChooseFixture, FormAsDesigned) {
    StpChooF& d = dialog();
    EXPECT_EQ(d.Caption(), "Choose Files");
    EXPECT_EQ(d.CmdCancel.Caption(), "Cancel Setup");
    EXPECT_EQ(d.CmdOK.Caption(), "OK");
    struct Place {
        forms::Control* control;
        // In twips, the unit the form's controls report.
        double left, top, width, height;
    };
    const Place places[] = {
        {&d.CmdCancel, 6960, 0, 2655, 375},
        {&d.CmdOK, 8040, 4680, 1815, 1095},
        {&d.LstChoose, 240, 360, 9735, 4110},
        {&d.LblSeli, 240, 4800, 6255, 855},
    };
    // Positions get rounded to whole pixels, so a pixel's worth of twips in each direction is
    // allowed; at 15 twips per pixel that makes 30.
    const double tolerance = forms::TwipsPerPixelX() + forms::TwipsPerPixelY();
    for (const Place& place : places) {
        EXPECT_NEAR(place.control->Left(), place.left, tolerance);
        EXPECT_NEAR(place.control->Top(), place.top, tolerance);
        EXPECT_NEAR(place.control->Width(), place.width, tolerance);
        EXPECT_NEAR(place.control->Height(), place.height, tolerance);
    }
    EXPECT_NEAR(d.Width(), 10230, tolerance);
    EXPECT_NEAR(d.Height(), 6315, tolerance);
    QListWidget* list = d.LstChoose.qt();
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(list->isSortingEnabled());
    // The marks stay in one column: a fixed-pitch font.
    EXPECT_TRUE(QFontInfo(list->font()).fixedPitch());
    // 9.75 points is exactly representable in binary, so the near-exact comparison holds.
    EXPECT_DOUBLE_EQ(list->font().pointSizeF(), 9.75);
    EXPECT_TRUE(list->font().bold());
    EXPECT_TRUE(d.LblSeli.qt()->wordWrap());
    d.Show();
    const QImage seen = d.Grab();
    // The point at 100, 2000 twips lies left of the list, which starts at 240, and under no other
    // control, so it shows the form's own background.
    EXPECT_EQ(seen.pixelColor(forms::TwipsToPixelsX(100), forms::TwipsToPixelsY(2000)),
              QColor(0xE0, 0xE0, 0xE0));
    d.Hide();
}

TEST_F(ChooseFixture, ClickedLinesToggleAndOkKeepsTheMarks) {
    Record({"C-MERCED.CHC", "C-VOL-D.CHC", "C-VOL-S.CHC"});
    ShowAndDo([&] {
        StpChooF& d = dialog();
        // Position, pointer and legend are checked as results of activation, so the window has to
        // be active first.
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.widget()));
        // Activated: top left, arrow pointer, the legend.
        EXPECT_EQ(d.Left(), 0);
        EXPECT_EQ(d.Top(), 0);
        EXPECT_EQ(p.forms.GetMousePointer(), forms::MousePointer::Arrow);
        EXPECT_EQ(d.LblSeli.Caption(),
                  "Click the name for choose\n\r X  = Chosen \n\r     = Not chosen");
        ClickLine(1);
        ClickLine(2);
        ClickLine(2); // a second click restores the line
        Press(d.CmdOK);
    });
    EXPECT_EQ(Lines(), (QStringList{"  X  MERCEDES-BENZ", "     VOLVO", "  X  VOLVO"}));
    EXPECT_EQ(p.s().ChassisFileList[0].Chosen, 1);
    EXPECT_EQ(p.s().ChassisFileList[1].Chosen, 0);
    EXPECT_EQ(p.s().ChassisFileList[2].Chosen, 1);
    EXPECT_EQ(p.s().ChooseCancelled, 0);
    EXPECT_EQ(p.forms.GetMousePointer(), forms::MousePointer::Hourglass);
    // Both files show the same maker, yet the answer goes by file name, so unmarking one leaves
    // the other chosen.
    EXPECT_FALSE(IsChassisFileChosen(p.s(), "C-VOL-D.CHC"));
    EXPECT_TRUE(IsChassisFileChosen(p.s(), "C-VOL-S.CHC"));
}

TEST_F(ChooseFixture, CancelSetupMarksTheRunCancelled) {
    Record({"C-MERCED.CHC"});
    ShowAndDo([&] { Press(dialog().CmdCancel); });
    // The flag uses -1 for true and 0 for false.
    EXPECT_EQ(p.s().ChooseCancelled, -1);
}

TEST_F(ChooseFixture, CloseBoxActsAsOk) {
    Record({"C-MERCED.CHC", "C-VW.CHC"});
    ShowAndDo([&] {
        ClickLine(0);
        // Closing the window keeps the toggles already made and does not count as a cancel.
        dialog().widget()->close();
    });
    EXPECT_EQ(p.s().ChooseCancelled, 0);
    EXPECT_EQ(Lines(), (QStringList{"     MERCEDES-BENZ", "  X  VOLKSWAGEN"}));
    EXPECT_FALSE(IsChassisFileChosen(p.s(), "C-MERCED.CHC"));
    EXPECT_TRUE(IsChassisFileChosen(p.s(), "C-VW.CHC"));
}

TEST_F(ChooseFixture, ResponsesClickLinesThenPressTheButton) {
    struct Case {
        QString responses;
        // Expected after the button, also for Cancel: cancelling does not put the marks back.
        QStringList lines;
        int16_t cancelled;
    };
    const Case cases[] = {
        {"choose OK\n", {"  X  BEDFORD", "  X  IVECO", "  X  VOLKSWAGEN"}, 0},
        {"choose 0 2 OK\n", {"     BEDFORD", "  X  IVECO", "     VOLKSWAGEN"}, 0},
        {"choose 1 1 0 Cancel\n", {"     BEDFORD", "  X  IVECO", "  X  VOLKSWAGEN"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.responses.toStdString());
        // Each case needs its own state, answers and log; lines and steps of the case before would
        // otherwise carry over.
        TestPlatform q;
        ClearChassisFileList(q.s());
        for (const char* name : {"C-BEDFOR.CHC", "c-iveco.chc", "C-VW.CHC"}) {
            ++q.s().ChassisFileLast;
            ChassisMakerName(q.s(), q.s().ChassisFileLast, name);
        }
        const QString logFile = q.root.path() + "/log.jsonl";
        ASSERT_TRUE(q.log.Open(logFile));
        q.answers.UseResponses(answers::ParseResponses(c.responses, "."));
        ShowChooseFiles(q.s());
        QFile log(logFile);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // The whole log is parsed as one JSON object, so this also demands that the dialog wrote a
        // single line; with two, parsing fails and the fields below come out empty.
        const QJsonObject logged = QJsonDocument::fromJson(log.readAll().trimmed()).object();
        EXPECT_EQ(logged.value("form").toString(), "StpChooF");
        EXPECT_EQ(logged.value("button").toString(), c.cancelled ? "Cancel" : "OK");
        EXPECT_EQ(logged.value("lines").toVariant().toStringList(), c.lines);
        QStringList lines;
        for (int i = 0; i < q.s().chooseFiles().LstChoose.ListCount(); ++i)
            lines << q.s().chooseFiles().LstChoose.List(i);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(q.s().ChooseCancelled, c.cancelled);
        EXPECT_FALSE(q.s().chooseFiles().IsShown());
    }
}

TEST_F(ChooseFixture, ResponseClickingALineThatIsNotThereIsUnanswered) {
    Record({"C-VW.CHC"});
    p.answers.UseResponses(answers::ParseResponses("choose 3 OK\n", "."));
    EXPECT_THROW(ShowChooseFiles(p.s()), answers::Unanswered);
}

TEST_F(ChooseFixture, IsChassisFileChosenReadsTheFirstMatchingLine) {
    struct Case {
        const char* what;
        QStringList files;
        // Lines to toggle once; all start marked, so one toggle unmarks them.
        std::vector<int> unmark;
        QString asked;
        bool chosen;
    };
    const Case cases[] = {
        {"no list", {}, {}, "C-VW.CHC", false},
        {"all marked", {"C-VW.CHC", "C-USA.CHC"}, {}, "C-USA.CHC", true},
        {"all unmarked", {"C-VW.CHC", "C-USA.CHC"}, {0, 1}, "C-USA.CHC", false},
        {"not listed", {"C-VW.CHC"}, {}, "C-USA.CHC", false},
        {"twice, first unmarked", {"C-VW.CHC", "C-VW.CHC"}, {0}, "C-VW.CHC", false},
        {"twice, second unmarked", {"C-VW.CHC", "C-VW.CHC"}, {1}, "C-VW.CHC", true},
        {"lower case on the medium", {"c-palfin.chc"}, {}, "C-PALFIN.CHC", true},
        {"lower case asked", {"A-PALFIN.CHC"}, {}, "a-palfin.chc", true},
        {"no path matching", {"C-VW.CHC"}, {}, "A:\\C-VW.CHC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPlatform q;
        ClearChassisFileList(q.s());
        for (const QString& name : c.files) {
            ++q.s().ChassisFileLast;
            ChassisMakerName(q.s(), q.s().ChassisFileLast, name);
        }
        StpChooF& d = q.s().chooseFiles();
        for (int line : c.unmark) {
            // The click handler takes no line argument, so the line is selected before it is
            // called.
            d.LstChoose.SetListIndex(line);
            d.LstChoose_Click();
        }
        EXPECT_EQ(IsChassisFileChosen(q.s(), c.asked), c.chosen);
    }
}

} // namespace
