// SPDX-License-Identifier: GPL-3.0-or-later
// The forms controls on the offscreen platform: persistent surfaces, the file
// list box over the DOS layer, callbacks inside the runtime's handler frame.
#include "platform/forms/Controls.h"
#include "platform/dos/Dos.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace forms;

namespace {

// Drives a form and its controls by code, by simulated mouse and keys and by window events, then
// checks their own answers, the Qt widgets beneath them, and pixels grabbed from the form or the
// screen. The fixture gives a test its own Runtime and a Form that stays hidden until Show, which
// also pumps events so that the first layout, focus and painting are done before the test looks.
// Handlers run below Qt's event code, so an end or a failure raised in one is held by the runtime
// and comes out at CheckEnd. FileListBoxTest adds a DOS layer whose drive C is a temporary folder.
struct ControlsTest : ::testing::Test {
    Runtime runtime{QString(), QStringLiteral("C:\\")};
    // Built with runtime and so declared after it; members are destroyed in reverse order, which
    // lets the form go while the runtime still exists.
    Form form{runtime};

    // At 15 twips to the pixel this is 400 by 300 pixels, the size the pixel positions in the
    // tests are chosen for.
    void SetUp() override { form.Move(0, 0, 6000, 4500); }
    void Show() {
        form.Show();
        QApplication::processEvents();
    }
};

const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);

// ---- PictureBox ------------------------------------------------------------------

TEST_F(ControlsTest, PictureBoxLineIncludesBothEnds) {
    PictureBox pic(form);
    pic.Move(0, 0, 3000, 1500); // 200 x 100 pixels
    pic.SetBackColor(Qt::white);
    pic.SetDrawColor(Green);
    struct Case {
        int x1, y1, x2, y2;
    };
    // A vertical, a horizontal, a diagonal and a steep line, as the end point could be lost in one
    // direction and kept in another.
    for (const Case c :
         {Case{5, 3, 5, 11}, Case{10, 20, 30, 20}, Case{40, 40, 50, 50}, Case{70, 60, 60, 65}}) {
        pic.Line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(pic.Pixel(c.x1, c.y1), Green) << c.x1 << "," << c.y1;
        EXPECT_EQ(pic.Pixel(c.x2, c.y2), Green) << c.x2 << "," << c.y2;
    }
    // The first line covers y 3 to 11, so 2 and 12 are the nearest pixels that must stay
    // untouched; likewise x 31 after the line from 10 to 30.
    EXPECT_EQ(pic.Pixel(5, 2), QColor(Qt::white));
    EXPECT_EQ(pic.Pixel(5, 12), QColor(Qt::white));
    EXPECT_EQ(pic.Pixel(31, 20), QColor(Qt::white));
    EXPECT_EQ(pic.Pixel(45, 45), Green); // a diagonal runs through its middle
}

TEST_F(ControlsTest, PictureBoxDrawingSurvivesHidingAndResizing) {
    PictureBox pic(form);
    pic.Move(0, 0, 1500, 1500); // 100 x 100
    pic.SetBackColor(Qt::white);
    pic.SetDrawColor(Red);
    Show();
    pic.Line(20, 10, 20, 30);
    pic.Refresh();
    form.Hide();
    pic.Move(0, 0, 3000, 600); // wider, lower than the line
    pic.Move(0, 0, 3000, 1500);
    Show();
    EXPECT_EQ(pic.Pixel(20, 30), Red);
    // Pixel answers for the box, Grab for what the form paints. The box sits in the form's corner,
    // so the same coordinates serve for both.
    const QImage seen = form.Grab();
    EXPECT_EQ(QColor(seen.pixel(20, 10)), Red);
    EXPECT_EQ(QColor(seen.pixel(20, 30)), Red);
    EXPECT_EQ(QColor(seen.pixel(150, 30)), QColor(Qt::white)); // the grown part
}

// A box far wider than what is drawn on it (the main window's bar reaches far
// past the window's edge) keeps a surface only as far as its drawing reaches;
// the rest of it holds its back colour all the same.
TEST_F(ControlsTest, AWideBoxKeepsASurfaceOnlyAsFarAsItsDrawing) {
    PictureBox pic(form);
    pic.Move(0, 0, 150000, 390); // 10,000 x 26 pixels
    pic.SetBackColor(Qt::white);
    pic.SetDrawColor(Green);
    Show();
    // Nothing is drawn yet, so there is no image to read from and Pixel has to answer with the
    // back colour.
    EXPECT_TRUE(pic.Surface().isNull());
    EXPECT_EQ(pic.Pixel(9000, 10), QColor(Qt::white));
    // 301 vertical lines of 26 pixels fill the box solidly from x 0 to 300, which makes 301 the
    // first blank column.
    for (int x = 0; x <= 300; ++x)
        pic.Line(x, 0, x, 25);
    pic.Refresh();
    EXPECT_LT(pic.Surface().width(), 1000);
    EXPECT_EQ(pic.Pixel(300, 25), Green);
    EXPECT_EQ(pic.Pixel(301, 10), QColor(Qt::white));
    EXPECT_EQ(pic.Pixel(9999, 25), QColor(Qt::white));
    // The box ends at x 9999. Outside it the answer is an invalid colour, which keeps "outside"
    // apart from "inside but blank".
    EXPECT_FALSE(pic.Pixel(10000, 0).isValid());
    pic.Line(5000, 3, 5000, 3); // far out: the surface grows to take it in
    EXPECT_EQ(pic.Pixel(5000, 3), Green);
    EXPECT_EQ(pic.Pixel(150, 10), Green);
    const QImage seen = form.Grab();
    // The form is 400 pixels wide, so 150 and 350 are both in sight, one on the drawn part and one
    // past it.
    EXPECT_EQ(QColor(seen.pixel(150, 10)), Green);
    EXPECT_EQ(QColor(seen.pixel(350, 10)), QColor(Qt::white));
}

// Steps drawn and refreshed faster than the display paints all reach the
// screen at the next painting, each as drawn.
TEST_F(ControlsTest, PictureBoxShowsEveryStepRefreshedBetweenPaintings) {
    PictureBox pic(form);
    pic.Move(0, 0, 3000, 1500); // 200 x 100 pixels
    pic.SetBackColor(Qt::white);
    pic.SetDrawColor(Green);
    Show();
    // Gets the first full painting out of the way, so that the steps below have to reach the
    // screen through their own refreshes.
    runtime.PaintNow();
    for (int x = 0; x < 200; ++x) {
        // The ends move from step to step, so a step that is missing or shifted shows in the
        // comparison: x 9 runs from y 5 to 15.
        pic.Line(x, 3 + x % 7, x, 11 + x % 5);
        pic.Refresh();
        runtime.DoEvents();
    }
    pic.Line(0, 90, 199, 90); // refreshed after the last pump
    pic.Refresh();
    runtime.PaintNow();
    // Takes the window as it was last shown. Form.Grab would paint it afresh and hide a step that
    // never reached the screen.
    const QImage shown = pic.widget()->screen()->grabWindow(form.widget()->winId()).toImage();
    const QRect where(pic.widget()->mapTo(form.widget(), QPoint(0, 0)), QSize(200, 100));
    // Both sides are brought to one format, since images of different formats do not compare
    // equal, and the surface is cut to the 200 by 100 pixels of the box.
    EXPECT_EQ(shown.copy(where).convertToFormat(QImage::Format_RGB32),
              pic.Surface().copy(0, 0, 200, 100).convertToFormat(QImage::Format_RGB32));
}

TEST_F(ControlsTest, PictureBoxClsAndOutsidePixels) {
    PictureBox pic(form);
    pic.Move(0, 0, 1500, 1500);
    pic.SetBackColor(Qt::white);
    pic.SetDrawColor(Green);
    // The diagonal passes through (0, 0) and (50, 50), the two points looked at after Cls.
    pic.Line(0, 0, 99, 99);
    pic.Line(-5, 50, 500, 50); // clipped, no fault
    pic.Cls();
    EXPECT_EQ(pic.Pixel(0, 0), QColor(Qt::white));
    EXPECT_EQ(pic.Pixel(50, 50), QColor(Qt::white));
    EXPECT_FALSE(pic.Pixel(-1, 0).isValid());
    EXPECT_FALSE(pic.Pixel(0, 100000).isValid());
}

// ---- Form surface, lines and shapes ---------------------------------------------------

TEST_F(ControlsTest, PrintStaysOnTheSurfaceAndRepaintsNeverPrintAgain) {
    form.SetBackColor(Qt::cyan);
    form.SetForeColor(QColor(0, 0, 128));
    form.SetFont({"MS Sans Serif", 18, true});
    Show();
    form.Print(" Title");
    // The print position after the title, in pixels; it also bounds the search for text pixels
    // below.
    const double afterFirst = form.CurrentX;
    EXPECT_GT(afterFirst, 20);
    EXPECT_EQ(form.CurrentY, 0);
    const QImage first = form.Grab();
    form.Refresh();
    form.Hide();
    Show();
    // Showing the form again must paint the kept image. Text printed a second time would land
    // further right, at the advanced CurrentX, and the images would differ.
    EXPECT_EQ(form.Grab(), first);
    int navy = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < int(afterFirst); ++x)
            navy += QColor(first.pixel(x, y)) == QColor(0, 0, 128);
    EXPECT_GT(navy, 20);
    form.Print("X");
    EXPECT_GT(form.CurrentX, afterFirst); // no line break after a print
    form.Cls();
    EXPECT_EQ(form.CurrentX, 0);
    // Cls keeps the surface and fills it with the back colour, so there is still an image to read
    // here.
    EXPECT_EQ(QColor(form.Surface().pixel(5, 5)), QColor(Qt::cyan));
}

// A form that nothing was printed on keeps no image of its own: it shows its
// back colour. A print makes the surface as large as it needs, as wide as the
// screen, so that what was printed past the window's edge shows once the
// window grows.
TEST_F(ControlsTest, AFormKeepsASurfaceOnlyOnceSomethingIsPrinted) {
    form.SetBackColor(Qt::cyan);
    Show();
    EXPECT_TRUE(form.Surface().isNull());
    QImage seen = form.Grab();
    EXPECT_EQ(QColor(seen.pixel(5, 5)), QColor(Qt::cyan));
    EXPECT_EQ(QColor(seen.pixel(seen.width() - 1, seen.height() - 1)), QColor(Qt::cyan));
    form.SetBackColor(Qt::white); // a new back colour clears nothing there is
    EXPECT_TRUE(form.Surface().isNull());

    form.SetForeColor(QColor(0, 0, 128));
    form.SetFont({"MS Sans Serif", 18, true});
    // The form is 400 pixels wide, so the text starts at 390 and most of it falls outside the
    // window.
    form.CurrentX = TwipsToPixelsX(6000) - 10; // starts inside, runs past the edge
    form.Print("WWWW");
    ASSERT_FALSE(form.Surface().isNull());
    EXPECT_GE(form.Surface().size().width(), QGuiApplication::primaryScreen()->size().width());
    // Only the width is taken from the screen; the height stays near that of the one printed line.
    EXPECT_LT(form.Surface().size().height(), 100);
    // 800 pixels wide now. Nothing is printed again, so text found past the old edge can only come
    // from the surface.
    form.Move(0, 0, 12000, 4500);
    QApplication::processEvents();
    seen = form.Grab();
    int navyPastTheOldEdge = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = TwipsToPixelsX(6000) + 5; x < TwipsToPixelsX(6000) + 60; ++x)
            navyPastTheOldEdge += QColor(seen.pixel(x, y)) == QColor(0, 0, 128);
    EXPECT_GT(navyPastTheOldEdge, 20);
    EXPECT_EQ(QColor(seen.pixel(5, 200)), QColor(Qt::white)); // nothing printed there

    form.CurrentX = 0;
    form.CurrentY = 250; // below what the surface holds: it grows, keeping the first line
    form.Print("W");
    seen = form.Grab();
    int navyBelow = 0;
    for (int y = 250; y < 280; ++y)
        for (int x = 0; x < 30; ++x)
            navyBelow += QColor(seen.pixel(x, y)) == QColor(0, 0, 128);
    EXPECT_GT(navyBelow, 10);
    int navyStill = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = TwipsToPixelsX(6000) + 5; x < TwipsToPixelsX(6000) + 60; ++x)
            navyStill += QColor(seen.pixel(x, y)) == QColor(0, 0, 128);
    // The same count as before the surface grew in height: the first line was neither lost nor
    // drawn over.
    EXPECT_EQ(navyStill, navyPastTheOldEdge);
}

TEST_F(ControlsTest, LinesAndShapesAreDrawnByTheFormWhenVisible) {
    form.SetBackColor(Qt::white);
    // In pixels the line runs from x 10 to 200 and is 4 thick.
    LineControl line(form, 150, 1500, 3000, 1500, QColor(0, 0, 192), 4); // y = 100 px
    // In pixels 100 by 50 at (10, 150), with an edge 5 thick: (12, 175) is on the left edge and
    // (60, 175) is the centre.
    ShapeControl shape(form, 150, 2250, 1500, 750, QColor(128, 128, 128), 5);
    Show();
    QImage seen = form.Grab();
    EXPECT_EQ(QColor(seen.pixel(100, 100)), QColor(0, 0, 192));
    EXPECT_EQ(QColor(seen.pixel(12, 175)), QColor(128, 128, 128)); // left edge, middle
    EXPECT_EQ(QColor(seen.pixel(60, 175)), QColor(Qt::white));     // an outline only
    EXPECT_EQ(QColor(seen.pixel(50, 80)), QColor(Qt::white));
    line.SetX2(6000);
    seen = form.Grab();
    // x 350 was past the old end at 200; the new end is at 400.
    EXPECT_EQ(QColor(seen.pixel(350, 100)), QColor(0, 0, 192));
    line.SetVisible(false);
    shape.SetVisible(false);
    seen = form.Grab();
    EXPECT_EQ(QColor(seen.pixel(100, 100)), QColor(Qt::white));
    EXPECT_EQ(QColor(seen.pixel(12, 175)), QColor(Qt::white));
}

// ---- geometry, borders, window state -------------------------------------------------

TEST_F(ControlsTest, PlacesAreInTwips) {
    Label label(form);
    // All four numbers are multiples of 15, for example 240 twips are 16 pixels and 3495 are 233,
    // so nothing is lost to rounding when they are read back.
    label.Move(240, 480, 3495, 855);
    EXPECT_EQ(label.widget()->geometry(), QRect(TwipsToPixelsX(240), TwipsToPixelsY(480),
                                                TwipsToPixelsX(3495), TwipsToPixelsY(855)));
    EXPECT_EQ(label.Left(), 240);
    EXPECT_EQ(label.Width(), 3495);
    label.SetWidth(1000);
    EXPECT_EQ(label.widget()->width(), TwipsToPixelsX(1000));
    // The form's width is expected as whole pixels turned back into twips, which equals the number
    // given to Move only when that divides evenly.
    EXPECT_EQ(form.Width(), TwipsToPixelsX(6000) * TwipsPerPixelX());
}

TEST_F(ControlsTest, BorderStylesSetTheTitleBarButtons) {
    struct Case {
        BorderStyle style;
        bool controlBox;
        bool close, minimize, maximize;
    };
    // Without a control box there are no buttons at all. With one, both styles get the close
    // button, and only the sizable form can be minimized and maximized.
    for (const Case c : {Case{BorderStyle::FixedDialog, false, false, false, false},
                         Case{BorderStyle::FixedSingle, false, false, false, false},
                         Case{BorderStyle::FixedDialog, true, true, false, false},
                         Case{BorderStyle::Sizable, true, true, true, true}}) {
        form.SetBorderStyle(c.style, c.controlBox);
        const Qt::WindowFlags f = form.widget()->windowFlags();
        EXPECT_EQ(bool(f & Qt::WindowCloseButtonHint), c.close) << int(c.style);
        EXPECT_EQ(bool(f & Qt::WindowMinimizeButtonHint), c.minimize) << int(c.style);
        EXPECT_EQ(bool(f & Qt::WindowMaximizeButtonHint), c.maximize) << int(c.style);
    }
    form.SetBorderStyle(BorderStyle::FixedDialog, false);
    form.Move(0, 0, 4050, 1740);
    // Equal limits are what keeps a fixed form from being resized by hand, so they have to follow
    // the size set by Move.
    EXPECT_EQ(form.widget()->minimumSize(), form.widget()->maximumSize());
}

TEST_F(ControlsTest, MaximizedWindowKeepsItsStateWhenMoved) {
    form.SetWindowState(WindowState::Maximized);
    // Giving a maximized form a place and size must not bring it back to the normal state.
    form.Move(0, 0, 9000, 6000);
    Show();
    EXPECT_EQ(form.GetWindowState(), WindowState::Maximized);
    EXPECT_TRUE(form.IsShown());
    form.Unload();
    EXPECT_FALSE(form.IsShown());
}

// ---- callbacks inside the runtime's handler frame ---------------------------------------

TEST_F(ControlsTest, EndInsideAClickIsRecordedAndFollowsAtTheNextCheck) {
    CommandButton button(form, "Cancel");
    int clicks = 0;
    button.OnClick = [&] {
        ++clicks;
        // The click arrives through Qt's event code, which exceptions must not cross, so End only
        // notes the exit code and returns to the handler.
        runtime.End(2);
    };
    Show();
    QTest::mouseClick(button.qt(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(runtime.EndRequested());
    try {
        // The recorded end becomes an exception here, outside Qt's frames. The failure below is
        // reached only when nothing is thrown.
        runtime.CheckEnd();
        ADD_FAILURE() << "no end";
    } catch (const EndProgram& end) {
        EXPECT_EQ(end.exitCode, 2);
    }
}

TEST_F(ControlsTest, AFailureInsideAHandlerIsNotThrownThroughQt) {
    CommandButton button(form, "Go");
    button.OnClick = [] { throw std::runtime_error("disk gone"); };
    Show();
    button.Click(); // would abort if it went through Qt's frames
    // The failure comes out with its own type, so a caller can catch it as if the handler had been
    // called directly.
    EXPECT_THROW(runtime.CheckEnd(), std::runtime_error);
}

TEST_F(ControlsTest, ResizeAndActivateRunInsideTheHandlerFrame) {
    int activations = 0;
    form.OnActivate = [&] { ++activations; };
    form.OnResize = [&] { runtime.End(3); };
    Show();
    form.widget()->activateWindow();
    QApplication::processEvents();
    // At least one, not exactly one: showing the form and activating it may each raise the event.
    EXPECT_GE(activations, 1);
    form.widget()->resize(300, 200); // the end is recorded, not thrown through Qt
    EXPECT_TRUE(runtime.EndRequested());
    try {
        runtime.CheckEnd();
        ADD_FAILURE() << "no end";
    } catch (const EndProgram& end) {
        EXPECT_EQ(end.exitCode, 3);
    }
}

TEST_F(ControlsTest, EscAnywhereInTheFormIsItsCancelKey) {
    CommandButton button(form, "Cancel");
    ListBox list(form);
    list.Move(0, 600, 3000, 1500);
    list.AddItem("A");
    int cancels = 0;
    form.OnCancelKey = [&] { ++cancels; };
    Show();
    // Keys go to the widget that has the focus, so Esc is sent to the form, a button and a list in
    // turn and must reach the form's handler from all three.
    for (QWidget* target : {form.widget(), button.widget(), list.widget()}) {
        QTest::keyClick(target, Qt::Key_Escape);
    }
    EXPECT_EQ(cancels, 3);
    QTest::keyClick(list.widget(), Qt::Key_A);
    EXPECT_EQ(cancels, 3);
    Form other(runtime); // its own Esc is not this form's
    other.Show();
    QTest::keyClick(other.widget(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 3);
}

TEST_F(ControlsTest, CloseBoxAsksItsHandler) {
    bool allow = false;
    int asked = 0;
    form.OnCloseBox = [&] {
        ++asked;
        // The answer decides: false leaves the form open, true lets it close.
        return allow;
    };
    Show();
    form.widget()->close();
    EXPECT_TRUE(form.IsShown());
    allow = true;
    form.widget()->close();
    EXPECT_FALSE(form.IsShown());
    EXPECT_EQ(asked, 2);
    Show();
    form.Unload(); // unloading does not ask
    EXPECT_EQ(asked, 2);
}

// The style shades a selection a little.
bool Near(const QColor& a, const QColor& b) {
    // A difference of up to 8 out of 255 passes in each of the three channels; alpha is not
    // compared.
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// The copy pass selects a line per file, far faster than the screen is
// painted: what is painted is the last selection, scrolled into view.
TEST_F(ControlsTest, ListBoxPaintsTheLastOfManySelectionsInView) {
    ListBox list(form);
    list.Move(0, 0, 3000, 1500);
    for (int i = 0; i < 300; ++i)
        list.AddItem(QString("line %1").arg(i));
    Show();
    for (int i = 0; i < 300; ++i) {
        list.SetListIndex(i);
        list.Refresh();
        runtime.DoEvents();
    }
    // 299 is already chosen and in view at the bottom; 137 makes the list scroll back up.
    for (int chosen : {299, 137}) {
        list.SetListIndex(chosen);
        list.Refresh();
        runtime.PaintNow();
        EXPECT_EQ(list.ListIndex(), chosen);
        QWidget* viewport = list.qt()->viewport();
        const QRect line = list.qt()->visualItemRect(list.qt()->item(chosen));
        // The whole line has to lie within the viewport, not just a part of it.
        ASSERT_TRUE(viewport->rect().contains(line)) << chosen;
        // What the window's surface holds, as it went to the screen.
        const QImage shown = viewport->screen()->grabWindow(form.widget()->winId()).toImage();
        // A point near the right end of the line, beyond its short text, so that the colour read
        // is that of the selection.
        const QPoint end =
            viewport->mapTo(form.widget(), QPoint(line.right() - 2, line.center().y()));
        // The palette may hold a different highlight for a window that is not active, so the group
        // is asked for rather than assumed.
        const QPalette::ColorGroup group =
            list.qt()->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
        EXPECT_TRUE(
            Near(shown.pixelColor(end), viewport->palette().color(group, QPalette::Highlight)))
            << chosen;
        // Every line where a fresh drawing of the list has it.
        const QRect where(list.qt()->mapTo(form.widget(), QPoint(0, 0)), list.qt()->size());
        // Comparing the whole list finds lines that scrolling left in the wrong place, which a
        // look at the chosen line alone would miss.
        EXPECT_EQ(shown.copy(where).convertToFormat(QImage::Format_RGB32),
                  list.qt()->grab().toImage().convertToFormat(QImage::Format_RGB32))
            << chosen;
    }
}

// A selection made by code is answered at once and shown at the next painting;
// emptying the list drops it, and a person's click wins over one not yet shown.
TEST_F(ControlsTest, ListBoxAnswersASelectionAtOnceAndClearDropsIt) {
    ListBox list(form);
    list.Move(0, 0, 3000, 3000);
    for (const char* name : {"a", "b", "c", "d", "e"})
        list.AddItem(name);
    std::vector<int> clicked;
    list.OnClick = [&] { clicked.push_back(list.ListIndex()); };
    Show();
    list.SetListIndex(3);
    EXPECT_EQ(list.ListIndex(), 3);
    list.Clear();
    EXPECT_EQ(list.ListIndex(), -1);
    for (const char* name : {"first", "second", "third", "fourth", "fifth"})
        list.AddItem(name);
    runtime.PaintNow();
    // Row 3 was chosen before Clear and had not been painted. Had it outlived the clearing,
    // "fourth" would be selected now.
    EXPECT_EQ(list.qt()->currentRow(), -1);
    list.SetListIndex(4);
    QWidget* viewport = list.qt()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      list.qt()->visualItemRect(list.qt()->item(1)).center());
    EXPECT_EQ(clicked, (std::vector<int>{1}));
    runtime.PaintNow();
    EXPECT_EQ(list.ListIndex(), 1);
    EXPECT_EQ(list.qt()->currentRow(), 1);
}

TEST_F(ControlsTest, ListBoxClickRaisesOnceForEveryClickOnALine) {
    ListBox list(form);
    list.Move(0, 0, 3000, 3000);
    for (const char* name : {"first", "second", "third"})
        list.AddItem(name);
    std::vector<int> clicked;
    list.OnClick = [&] { clicked.push_back(list.ListIndex()); };
    Show();
    list.SetListIndex(2); // set by code: no click
    EXPECT_TRUE(clicked.empty());
    QWidget* viewport = list.qt()->viewport();
    const QPoint second = list.qt()->visualItemRect(list.qt()->item(1)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, second);
    // The second click does not change the current row, so OnClick cannot depend on a change of
    // selection.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, second);
    EXPECT_EQ(clicked, (std::vector<int>{1, 1}));
    // Changing the text of the chosen line leaves it chosen.
    list.SetList(1, "renamed");
    EXPECT_EQ(list.List(1), "renamed");
    EXPECT_EQ(list.ListIndex(), 1);
    list.Clear();
    EXPECT_EQ(list.ListCount(), 0);
    EXPECT_EQ(list.ListIndex(), -1);
}

TEST_F(ControlsTest, ComboBoxKeysAndChanges) {
    ComboBox combo(form);
    combo.Move(0, 0, 3000, 300);
    combo.AddItem("C:\\KD\\");
    combo.AddItem("C:\\VOKANDW\\");
    // A plain QComboBox selects the first item added to it; this one stays empty until an index is
    // set.
    EXPECT_EQ(combo.Text(), "");
    EXPECT_EQ(combo.ListIndex(), -1);
    combo.SetListIndex(0);
    EXPECT_EQ(combo.Text(), "C:\\KD\\");
    EXPECT_EQ(combo.ListIndex(), 0);
    std::vector<int> keys;
    int changes = 0;
    combo.OnKeyPress = [&](int code) { keys.push_back(code); };
    combo.OnChange = [&] { ++changes; };
    Show();
    QTest::keyClick(combo.qt()->lineEdit(), Qt::Key_X);
    QTest::keyClick(combo.qt()->lineEdit(), Qt::Key_Return);
    // Key_X without Shift arrives as a lower-case x, and Enter as 13. Enter changes no text, so
    // OnChange has run once.
    EXPECT_EQ(keys, (std::vector<int>{'x', 13}));
    EXPECT_EQ(changes, 1);
    // The form's first focus selected the text: the key replaced it.
    EXPECT_EQ(combo.Text(), "x");
    EXPECT_EQ(combo.ListCount(), 2); // Enter adds no line
    // The typed text matches no line, so the selection made earlier no longer holds.
    EXPECT_EQ(combo.ListIndex(), -1);
    combo.SetText("D:\\");
    // Text set by code raises OnChange as well, unlike a list selection set by code, which raises
    // no click.
    EXPECT_EQ(changes, 2);
    combo.Clear();
    EXPECT_EQ(combo.ListCount(), 0);
    EXPECT_EQ(combo.Text(), "");
}

TEST(FontFamilies, KnownFamiliesStayAndOldOnesGetASubstitute) {
    const QString sans = ResolveFontFamily("MS Sans Serif");
    EXPECT_FALSE(sans.isEmpty());
    // Which substitute is found depends on the system, so the test asks only that the family is
    // installed.
    EXPECT_TRUE(QFontDatabase::families().contains(sans, Qt::CaseInsensitive))
        << sans.toStdString();
    EXPECT_TRUE(
        QFontDatabase::families().contains(ResolveFontFamily("Courier New"), Qt::CaseInsensitive));
    EXPECT_EQ(ResolveFontFamily("DejaVu Sans"), "DejaVu Sans");
}

// ---- FileListBox --------------------------------------------------------------------------

struct FileListBoxTest : ControlsTest {
    // Declared before dos, which has a drive mapped into it, and so removed after it;
    // QTemporaryDir deletes the folder when it is destroyed.
    QTemporaryDir root;
    dos::Dos dos;
    void SetUp() override {
        ControlsTest::SetUp();
        dos.MapDrive('C', root.path());
        dos.ChDrive("C:");
    }
    void put(const QString& relative) {
        const QString path = root.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // In a helper a failed ASSERT leaves only the helper; the test that called it goes on and
        // is marked as failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
};

TEST_F(FileListBoxTest, ListsTheFilesOfItsPathInTheLayersOrder) {
    for (const char* name : {"SETUP/b.txt", "SETUP/A.EXE", "SETUP/c-man.chc", "SETUP/.hidden",
                             "SETUP/SUB/inner.txt", "OTHER/x.txt"})
        put(name);
    FileListBox files(form, dos);
    files.SetPath("C:\\setup\\");
    EXPECT_EQ(files.Path(), "C:\\setup"); // full, as typed, no trailing backslash
    QStringList names;
    for (int i = 0; i < files.ListCount(); ++i)
        names << files.List(i);
    // Left out are the name starting with a dot, the folder SUB and the file inside it.
    EXPECT_EQ(names, QStringList({"A.EXE", "b.txt", "c-man.chc"}));
    files.SetListIndex(1);
    EXPECT_EQ(files.ListIndex(), 1);

    put("SETUP/AA.TXT");
    files.Refresh();
    EXPECT_EQ(files.ListCount(), 4);
    EXPECT_EQ(files.List(1), "AA.TXT");
    // AA.TXT now stands at index 1, where b.txt was chosen. Reading the folder again drops the
    // selection, so it cannot pass to another file.
    EXPECT_EQ(files.ListIndex(), -1);

    dos.ChDir("C:\\OTHER");
    files.SetPath(dos.CurDir());
    EXPECT_EQ(files.Path(), "C:\\OTHER");
    EXPECT_EQ(files.ListCount(), 1);
    files.SetPath("C:\\");
    // A root keeps its backslash, unlike the folder above. It holds only folders here, so the list
    // is empty.
    EXPECT_EQ(files.Path(), "C:\\");
    EXPECT_EQ(files.ListCount(), 0);
}

// The copy pass selects every file it takes: ListIndex answers each selection
// at once, and the painting shows the last one made before it, in view.
TEST_F(FileListBoxTest, ShowsTheLastOfManySelectionsAtEachPaintingAndAnswersEachAtOnce) {
    for (int i = 0; i < 300; ++i)
        put(QString("DISK/F%1.DAT").arg(i, 3, 10, QChar('0')));
    FileListBox files(form, dos);
    files.Move(0, 0, 3000, 1500);
    files.SetPath("C:\\DISK");
    Show();
    for (int i = 0; i < 300; ++i) {
        files.SetListIndex(i);
        // Asked before events are pumped, so the answer cannot come from a painting that has
        // already caught up.
        ASSERT_EQ(files.ListIndex(), i);
        runtime.DoEvents();
    }
    // The valid indexes are 0 to 299; -1 and 300 lie just outside on either side, and both leave
    // nothing selected.
    for (int chosen : {299, 137, -1, 300}) {
        files.SetListIndex(chosen);
        const int expected = chosen >= 0 && chosen < 300 ? chosen : -1;
        EXPECT_EQ(files.ListIndex(), expected);
        runtime.PaintNow();
        EXPECT_EQ(files.ListIndex(), expected);
        EXPECT_EQ(files.qt()->currentRow(), expected) << chosen;
        if (expected < 0) {
            EXPECT_TRUE(files.qt()->selectedItems().isEmpty());
            continue;
        }
        QWidget* viewport = files.qt()->viewport();
        const QRect line = files.qt()->visualItemRect(files.qt()->item(chosen));
        ASSERT_TRUE(viewport->rect().contains(line)) << chosen;
        const QImage shown = viewport->screen()->grabWindow(form.widget()->winId()).toImage();
        const QPoint end =
            viewport->mapTo(form.widget(), QPoint(line.right() - 2, line.center().y()));
        const QPalette::ColorGroup group =
            files.qt()->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
        EXPECT_TRUE(
            Near(shown.pixelColor(end), viewport->palette().color(group, QPalette::Highlight)))
            << chosen;
    }
    // A listing read again has no selection, whatever waited to be shown.
    files.SetListIndex(5);
    files.Refresh();
    EXPECT_EQ(files.ListIndex(), -1);
    runtime.PaintNow();
    EXPECT_EQ(files.qt()->currentRow(), -1);
}

TEST_F(FileListBoxTest, AMissingFolderIsPathNotFoundAndKeepsTheOldPath) {
    put("SETUP/A.EXE");
    FileListBox files(form, dos);
    files.SetPath("C:\\SETUP");
    // The host folder behind this drive is not made, which stands for a drive without a medium:
    // the error is DiskNotReady, not PathNotFound.
    dos.MapDrive('E', root.path() + "/no-medium");
    struct Case {
        const char* path;
        int error;
    };
    for (const Case c :
         {Case{"C:\\MISSING", dos::PathNotFound}, Case{"C:\\MISSING\\DEEPER", dos::PathNotFound},
          Case{"E:\\", dos::DiskNotReady}}) {
        try {
            files.SetPath(c.path);
            ADD_FAILURE() << c.path;
        } catch (const dos::DosError& e) {
            EXPECT_EQ(e.number(), c.error) << c.path;
        }
        // A path that fails must change neither Path nor the listing, so the one file of C:\SETUP
        // is still there after each case.
        EXPECT_EQ(files.Path(), "C:\\SETUP");
        EXPECT_EQ(files.ListCount(), 1);
    }
}

} // namespace
