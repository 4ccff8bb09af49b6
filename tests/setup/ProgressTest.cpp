// SPDX-License-Identifier: GPL-3.0-or-later
// The two-row progress bar on PicM, checked on the picture box's own pixels.
#include "setup/Progress.h"
#include "platform/forms/MessageBox.h"
#include "setup/VokSetup1.h"
#include "support/TestPlatform.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QColor Green(0x00, 0xFF, 0x00);
const QColor Red(0xFF, 0x00, 0x00);
const QColor White(0xFF, 0xFF, 0xFF);

// Offsets added to a row's pixel lines: the first row covers y 3 to 11, the second 13 to 21.
constexpr int FirstRow = 0, SecondRow = 10;

struct ProgressTest : ::testing::Test {
    TestPlatform p;
    SetupState& s = p.s();
    forms::PictureBox& bar = s.main().PicM;

    void SetUp() override {
        // Shown, the window stretches the bar past column 800.
        ShowMainWindow(s, SetupCaption);
        // The bar is cleared and the counters set only after the window is shown, so that each
        // test starts on a white bar at the first column of the first row.
        bar.Cls();
        s.ProgressPos = 1;
        s.ProgressRowOffset = 0;
        s.ProgressStep = 1;
    }

    // The colour of column x in a row when all of its 9 pixels agree; an
    // invalid colour when they differ.
    QColor Column(int x, int rowOffset) const {
        // The top pixel is the reference for the other eight. An invalid colour equals no expected
        // one, so a partly painted column fails the callers' comparisons.
        const QColor top = bar.Pixel(x, rowOffset + 3);
        for (int y = rowOffset + 3; y <= rowOffset + 11; ++y)
            if (bar.Pixel(x, y) != top)
                return QColor();
        return top;
    }
    // Columns from..to (both included) of a row are all colour c.
    void ExpectRun(int from, int to, int rowOffset, QColor c, const char* what) const {
        // The assertion stops at the first wrong column, which gives one message instead of
        // hundreds, but it leaves only this helper and the test goes on.
        for (int x = from; x <= to; ++x)
            ASSERT_EQ(Column(x, rowOffset), c) << what << ": column " << x << " row " << rowOffset;
    }
    void ExpectGapsWhite() const {
        for (int x : {0, 100, 638, 800}) {
            for (int y : {0, 1, 2, 12, 22, 25})
                ASSERT_EQ(bar.Pixel(x, y), White) << x << "," << y;
        }
    }
};

TEST_F(ProgressTest, StepOneDrawsTwoColumnsAndOverlapsThePreviousEnd) {
    bar.SetDrawColor(Green);
    // A step runs from (position - 1) * step to position * step with both ends drawn. Position 1
    // with step 1 covers columns 0 and 1, and the next step starts on column 1 again.
    StepProgress(s);
    ExpectRun(0, 1, FirstRow, Green, "first step");
    EXPECT_EQ(Column(2, FirstRow), White);
    EXPECT_EQ(s.ProgressLastColumn, 1);
    EXPECT_EQ(s.ProgressPos, 2);

    bar.SetDrawColor(Red); // shows which step drew which column
    StepProgress(s);
    ExpectRun(1, 2, FirstRow, Red, "second step");
    EXPECT_EQ(Column(0, FirstRow), Green);
    EXPECT_EQ(Column(3, FirstRow), White);
}

TEST_F(ProgressTest, StepOneWrapsAfterColumn639ToTheSecondRow) {
    bar.SetDrawColor(Green);
    // The last of these steps draws columns 637 and 638, and the row continues. One more reaches
    // 639, which is past the end, so the position returns to 1 and the offset becomes 10.
    for (int i = 0; i < 638; ++i)
        StepProgress(s);
    EXPECT_EQ(s.ProgressRowOffset, FirstRow); // column 638 is not past the row's end
    EXPECT_EQ(s.ProgressPos, 639);
    StepProgress(s); // draws 638..639
    ExpectRun(0, 639, FirstRow, Green, "first row");
    EXPECT_EQ(Column(640, FirstRow), White);
    EXPECT_EQ(s.ProgressPos, 1);
    EXPECT_EQ(s.ProgressRowOffset, SecondRow);

    bar.SetDrawColor(Red);
    StepProgress(s);
    ExpectRun(0, 1, SecondRow, Red, "second row");
    EXPECT_EQ(Column(2, SecondRow), White);
    ExpectRun(0, 639, FirstRow, Green, "first row untouched");
    ExpectGapsWhite();
}

TEST_F(ProgressTest, StepTwoHundredEndsAtTheHundredsAndTheFifthStartsTheSecondRow) {
    s.ProgressStep = 200;
    bar.SetDrawColor(Green);
    struct Expected {
        int from, to;
        int16_t posAfter, rowAfter;
    };
    // The same end rule with wide steps: 600 is still within the row, while 800 is past it. The
    // fourth step is thus drawn in full on the first row, and only then does the state move to the
    // second.
    for (const Expected e : {Expected{0, 200, 2, FirstRow}, Expected{200, 400, 3, FirstRow},
                             Expected{400, 600, 4, FirstRow}, Expected{600, 800, 1, SecondRow}}) {
        StepProgress(s);
        ExpectRun(e.from, e.to, FirstRow, Green, "step on the first row");
        EXPECT_EQ(Column(e.to + 1, FirstRow), White) << e.to;
        EXPECT_EQ(s.ProgressLastColumn, e.to);
        EXPECT_EQ(s.ProgressPos, e.posAfter);
        EXPECT_EQ(s.ProgressRowOffset, e.rowAfter);
    }
    bar.SetDrawColor(Red);
    StepProgress(s);
    ExpectRun(0, 200, SecondRow, Red, "fifth step");
    EXPECT_EQ(Column(201, SecondRow), White);
    ExpectGapsWhite();
}

TEST_F(ProgressTest, TheSecondRowStartsAgainAtColumnZeroWhenItIsFull) {
    s.ProgressStep = 200;
    bar.SetDrawColor(Green);
    // Four steps of 200 fill a row. After the eighth the offset stays at 10 instead of growing to
    // 20.
    for (int i = 0; i < 8; ++i) // two full rows
        StepProgress(s);
    EXPECT_EQ(s.ProgressRowOffset, SecondRow);
    EXPECT_EQ(s.ProgressPos, 1);
    bar.SetDrawColor(Red);
    StepProgress(s);
    ExpectRun(0, 200, SecondRow, Red, "second row again");
    // Starting again does not clear the row: beyond the new step the old green columns remain.
    ExpectRun(201, 800, SecondRow, Green, "rest of the second row");
    for (int y = 22; y < 26; ++y)
        EXPECT_EQ(bar.Pixel(100, y), White) << "no third row at y " << y;
}

TEST_F(ProgressTest, ScalingAfterAScan) {
    struct Case {
        int16_t total, step;
    };
    // The step is about 500 divided by the total, rounded to a whole number and at least 1: 500 /
    // 3 gives 167, and 500 / 8 = 62.5 gives 62. A total of 0 gives 500.
    for (const Case c : {Case{8, 62}, Case{3, 167}, Case{600, 1}, Case{500, 1}, Case{499, 1},
                         Case{1, 500}, Case{0, 500}}) {
        bar.Cls();
        s.ProgressTotal = c.total;
        s.ProgressStep = 1;
        s.ProgressRowOffset = SecondRow; // the columns go to the first row all the same
        bar.SetDrawColor(Green);
        ScaleProgress(s);
        EXPECT_EQ(s.ProgressStep, c.step) << c.total;
        // For a total of 8 and a step of 62 the columns end at 496, and the next position is 497.
        const int last = c.total * c.step;
        EXPECT_EQ(s.ProgressPos, last + 1) << c.total;
        // Only the part from the scan's end onwards is drawn, here columns 8 to 496 for a total of
        // 8. With a total of 0 or 600 it shrinks to a single column.
        ExpectRun(std::max<int>(c.total, 0), last, FirstRow, Green, "scaled columns");
        // With a total of 0 there is no column to the left to look at.
        if (c.total > 0) {
            EXPECT_EQ(Column(c.total - 1, FirstRow), White) << c.total;
        }
        EXPECT_EQ(Column(last + 1, FirstRow), White) << c.total;
        EXPECT_EQ(Column(c.total, SecondRow), White) << c.total;
    }
}

} // namespace

// Counts the paintings of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        // Returning false passes the event on, so the bar still paints while it is being counted.
        return false;
    }
};

// The scan and the copy pass step the bar and pump once per name: the bar is
// painted at most once a frame, and what waits is painted before a box.
TEST_F(ProgressTest, StepsWithPumpsPaintAtTheDisplaysPaceAndABoxShowsTheirEnd) {
    // Paintings left over from showing the window are handled first, so they are not counted.
    QApplication::processEvents();
    PaintCounter counter;
    bar.widget()->installEventFilter(&counter);
    bar.SetDrawColor(Red);
    s.ProgressStep = 1;
    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    for (; clock.elapsed() < 250; ++steps) {
        StepProgress(s);
        p.forms.DoEvents();
    }
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(counter.paints, 5);
    // The two extra paintings allow for one at each end of the period. Were the interval 20 ms,
    // 250 ms would allow 12 + 2 = 14, however many steps were made.
    EXPECT_LE(counter.paints, elapsed / forms::Runtime::PaintIntervalMs + 2)
        << steps << " steps in " << elapsed << " ms";

    bar.Cls();
    // The timed loop stops at an unpredictable position. From here 600 steps of one column end
    // exactly at column 600.
    s.ProgressPos = 1;
    s.ProgressRowOffset = 0;
    for (int i = 0; i < 600; ++i) {
        StepProgress(s);
        p.forms.DoEvents();
    }
    // The screen shows every step when a box opens.
    QImage onScreen;
    // ShowMessageBox returns only when the box is answered, so this is queued beforehand and runs
    // in the box's own event loop.
    QTimer::singleShot(0, [&] {
        // Taken from the screen on purpose: grabbing the widget would make it paint again and show
        // steps that had not been painted yet.
        onScreen = bar.widget()->screen()->grabWindow(s.main().widget()->winId()).toImage();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<forms::MessageBoxWindow*>(w); box && box->isVisible())
                box->ButtonWidgets().front()->click();
    });
    p.forms.ShowMessageBox("Insert Next Disk", forms::Buttons::OKCancel, forms::Icon::Exclamation,
                           QString());
    ASSERT_FALSE(onScreen.isNull());
    const QPoint barAt = bar.widget()->mapTo(s.main().widget(), QPoint(0, 0));
    for (int x : {0, 300, 598, 600})
        EXPECT_EQ(onScreen.pixelColor(barAt + QPoint(x, 7)), Red) << "column " << x;
    EXPECT_EQ(onScreen.pixelColor(barAt + QPoint(602, 7)), White);
}
