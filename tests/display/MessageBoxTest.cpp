// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes on the real display under openbox: their look read from the
// widgets and from the screen, their keys typed through XTEST, and the owner's
// activate event. With VOK_SCREENSHOTS set, the user guide's pictures of the
// boxes are written into that folder:
//   VOK_SCREENSHOTS=docs/images VOK_OWN_DISPLAY=openbox build/test_display
//   --gtest_filter='MessageBox*'
#include "display/FocusFrame.h"
#include "display/MessageBoxOnDisplay.h"
#include "display/PointerPicture.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Runtime.h"
#include "setup/VokSetup1.h"
#include "support/TestPlatform.h"
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using forms::Answer;
using forms::Buttons;
using forms::Icon;
using forms::MessageBoxWindow;

namespace {

// Wraps a widget's native id so that the display can be asked about its window; the other fields
// of XWindow keep their defaults, so only the id may be relied on.
XWindow WindowOf(QWidget* w) {
    XWindow xw;
    xw.id = uint32_t(w->winId());
    return xw;
}

// Counts the pixels that match the colour exactly: a blended pixel at the edge of a letter or an
// icon is not counted, so callers compare solid areas.
int CountColour(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

// One box to show and what must be seen of it. The title is the one expected in the title bar;
// "VokSetup" also makes the test pass an empty title, so those cases check the default.
struct LookCase {
    const char* name;
    Icon icon;
    Buttons buttons;
    const char* title;
    const char* text;
    QStringList captions;
    QColor iconColour; // a colour only the icon has
    const char* picture;
};

class MessageBoxLook : public ::testing::TestWithParam<LookCase> {};

// The checks run inside the callback while ShowMessageBox below is still waiting for its answer;
// the Return typed at the callback's end is what lets that call come back.
TEST_P(MessageBoxLook, IconLeftOfTheTextPlainButtonsCentredBelowTheBoxCentredOnTheScreen) {
    const LookCase& c = GetParam();
    RealDisplay x = RealDisplay::OfThisProcess();
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    ASSERT_TRUE(WindowManagerTakesWindows());
    // The installer's main window made (not shown): the program's icon is the
    // boxes' title-bar icon.
    TestPlatform platform;
    platform.s().main();
    forms::Runtime& runtime = platform.forms;
    // The family is resolved once and compared with what QFontInfo reports, the font really used,
    // so the check holds on a system that substitutes another font for the requested one.
    const QString family = forms::ResolveFontFamily("MS Sans Serif");
    // Shows after the call that the callback ran; without it a box that came and went unseen would
    // leave its look unchecked.
    bool checked = false;
    // Registered before the box is raised, because ShowMessageBox does not return until it is
    // answered; the timer behind this call polls from the box's own event loop.
    WhenABoxIsUp(x, [&](MessageBoxWindow* box) {
        checked = true;
        EXPECT_EQ(box->windowTitle(), c.title);
        QStringList captions;
        for (QPushButton* b : box->ButtonWidgets()) {
            captions << b->text();
            EXPECT_TRUE(b->icon().isNull()) << "a plain button";
            EXPECT_EQ(QFontInfo(b->font()).family(), family);
            EXPECT_TRUE(b->font().bold());
            EXPECT_GT(b->y(), box->TextLabel()->geometry().bottom()) << "below the text";
        }
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(QFontInfo(box->TextLabel()->font()).family(), family);
        EXPECT_TRUE(box->ButtonWidgets().front()->hasFocus());
        // The rectangle around the first and last button spans the whole row; with a single button
        // both are the same one. One pixel of tolerance takes up the rounding of odd widths.
        const QRect row = box->ButtonWidgets().front()->geometry().united(
            box->ButtonWidgets().back()->geometry());
        EXPECT_NEAR(row.center().x(), box->width() / 2, 1) << "buttons centred";
        if (c.icon != Icon::None) {
            ASSERT_TRUE(box->IconLabel());
            EXPECT_LT(box->IconLabel()->geometry().right(), box->TextLabel()->x());
        } else {
            EXPECT_EQ(box->IconLabel(), nullptr);
        }
        // The frame is read from the X server, decorations included. WhenABoxIsUp also hands over
        // a box that is still off centre after its extra wait, so a badly placed box fails here
        // and not there.
        const QRect frame = x.Frame(WindowOf(box));
        EXPECT_GT(frame.height(), box->height()) << "openbox frames the box";
        const QPoint screenCentre(x.ScreenSize().width() / 2, x.ScreenSize().height() / 2);
        EXPECT_NEAR(frame.center().x(), screenCentre.x(), 2);
        EXPECT_NEAR(frame.center().y(), screenCentre.y(), 2);

        // One screenshot serves all the colour checks and the picture. The geometry of a top-level
        // widget is its client area in screen coordinates, so the copy leaves the window manager's
        // frame out.
        const QImage shot = x.Screenshot();
        const QRect inside = box->geometry();
        const QImage boxPixels = shot.copy(inside);
        // More than half of the client area must be exactly this grey; the rest is left for text,
        // icon and button edges.
        EXPECT_GT(CountColour(boxPixels, QColor(192, 192, 192)),
                  inside.width() * inside.height() / 2)
            << "the face colour";
        if (c.icon != Icon::None) {
            // The label's geometry is relative to the box, so it is shifted by the box's place on
            // the screen: a label at (10, 10) in a box at (300, 200) is looked for at (310, 210).
            const QRect iconArea = box->IconLabel()->geometry().translated(inside.topLeft());
            EXPECT_GT(CountColour(shot.copy(iconArea), c.iconColour), 12) << "the icon's colour";
            // Equal counts for the whole box and for the icon's area mean that no pixel of this
            // colour lies outside the icon. A new case therefore needs a colour that text and
            // buttons do not use.
            EXPECT_EQ(CountColour(boxPixels, c.iconColour),
                      CountColour(shot.copy(iconArea), c.iconColour))
                << "nowhere but in the icon";
        }
        const QString folder = qEnvironmentVariable("VOK_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            // One pixel of surroundings is kept on each side, so a frame of 300 by 150 gives a
            // picture of 302 by 152.
            EXPECT_TRUE(shot.copy(frame.adjusted(-1, -1, 1, 1)).save(folder + "/" + c.picture));
        }
        // Typed last, since it answers the box and everything above needs it still open.
        x.Key("Return");
    });
    // For the title "VokSetup" an empty string is passed, and the callback still expects
    // "VokSetup" in the title bar.
    const Answer answer = runtime.ShowMessageBox(c.text, c.buttons, c.icon,
                                                 c.title == QString("VokSetup") ? "" : c.title);
    EXPECT_TRUE(checked);
    EXPECT_EQ(answer, forms::AnswersOf(c.buttons).first()) << "Enter takes the first button";
}

// The name of each case becomes part of the test's name, so it must be unique and made of plain
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxLook,
    ::testing::Values(
        LookCase{"Critical",
                 Icon::Critical,
                 Buttons::OK,
                 "VokandConsultation  Setup",
                 "There is not enough disk space on drive C:  An estimated 1 additional bytes "
                 "are needed.",
                 {"OK"},
                 QColor(255, 0, 0),
                 "box-critical.png"},
        LookCase{"Exclamation",
                 Icon::Exclamation,
                 Buttons::OKCancel,
                 "VokSetup",
                 "Insert Next Disk \n\r Press OK  when ready \n\r If no more Disks , press Cancel ",
                 {"OK", "Cancel"},
                 QColor(255, 255, 0),
                 "box-exclamation.png"},
        LookCase{"Question",
                 Icon::Question,
                 Buttons::YesNo,
                 "Free Space",
                 "Free Space on C :  1200\n\rContinue = Yes\n\rDo not continue installation = NO",
                 {"&Yes", "&No"},
                 QColor(0, 0, 255),
                 "box-question.png"},
        LookCase{"Information",
                 Icon::Information,
                 Buttons::OK,
                 "Setup Kit Error",
                 "Bad default drive parameter specified in IsValidPath Function.  You passed,  "
                 "\"C\".  Must be one drive letter and \":\".  For example, \"C:\", \"D:\"...",
                 {"OK"},
                 QColor(0, 0, 255),
                 "box-information.png"},
        LookCase{"None",
                 Icon::None,
                 Buttons::YesNo,
                 "VokSetup",
                 "Cancel Setup ?",
                 {"&Yes", "&No"},
                 QColor(),
                 "box-none.png"}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return info.param.name; });

// A box, the keys typed into it and the answer ShowMessageBox must return for them.
struct KeyCase {
    const char* name;
    Buttons buttons;
    QStringList keys; // typed one after the other
    Answer answer;
};

class MessageBoxKeys : public ::testing::TestWithParam<KeyCase> {};

// Enter and Space press the focused button (the first one when the box
// opens); Esc answers Cancel where the box has one, OK on a box of OK alone,
// and nothing on a Yes/No box.
TEST_P(MessageBoxKeys, TypedKeysAnswerAsOnTheSystem) {
    const KeyCase& c = GetParam();
    RealDisplay x = RealDisplay::OfThisProcess();
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    ASSERT_TRUE(WindowManagerTakesWindows());
    forms::Runtime runtime(QString(), "A:\\");
    WhenABoxIsUp(x, [&](MessageBoxWindow*) {
        // The keys follow each other with no check between them; the answer alone tells what they
        // did. In EscIgnoredOnYesNo the Escape must leave the box open, or the Return after it
        // could not give Yes.
        for (const QString& key : c.keys)
            x.Key(key);
    });
    EXPECT_EQ(runtime.ShowMessageBox("Keys", c.buttons, Icon::None, QString()), c.answer);
}

// Focus starts on the first button, so Tab and Return on OK/Cancel press Cancel, as Right and
// Return on Yes/No press No. The letter case types a bare "n", without Alt, for the caption "&No".
INSTANTIATE_TEST_SUITE_P(
    Keys, MessageBoxKeys,
    ::testing::Values(KeyCase{"EnterOK", Buttons::OK, {"Return"}, Answer::OK},
                      KeyCase{"EscOnOKAlone", Buttons::OK, {"Escape"}, Answer::OK},
                      KeyCase{"EnterFirst", Buttons::OKCancel, {"Return"}, Answer::OK},
                      KeyCase{"EscCancel", Buttons::OKCancel, {"Escape"}, Answer::Cancel},
                      KeyCase{"TabEnter", Buttons::OKCancel, {"Tab", "Return"}, Answer::Cancel},
                      KeyCase{"Space", Buttons::OKCancel, {"space"}, Answer::OK},
                      KeyCase{"TabSpace", Buttons::OKCancel, {"Tab", "space"}, Answer::Cancel},
                      KeyCase{
                          "EscIgnoredOnYesNo", Buttons::YesNo, {"Escape", "Return"}, Answer::Yes},
                      KeyCase{"RightEnter", Buttons::YesNo, {"Right", "Return"}, Answer::No},
                      KeyCase{"Letter", Buttons::YesNo, {"n"}, Answer::No},
                      KeyCase{"EscYesNoCancel", Buttons::YesNoCancel, {"Escape"}, Answer::Cancel},
                      KeyCase{"EnterRetry", Buttons::RetryCancel, {"Return"}, Answer::Retry}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// The first button shows the system's dotted focus frame as soon as the box
// is up, and Tab takes it to the next one.
TEST(MessageBoxFocus, TheFirstButtonShowsItsFocusFrameFromTheStart) {
    RealDisplay x = RealDisplay::OfThisProcess();
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    ASSERT_TRUE(WindowManagerTakesWindows());
    forms::Runtime runtime(QString(), "A:\\");
    std::vector<bool> framed; // OK, Cancel; at open, then after Tab
    WhenABoxIsUp(x, [&](MessageBoxWindow* box) {
        // Adds one flag for each button in their order, so two calls on a box of two buttons give
        // four flags.
        const auto look = [&] {
            for (QPushButton* b : box->ButtonWidgets()) {
                // The button's own origin is mapped to the screen, because the grab takes screen
                // coordinates.
                const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
                framed.push_back(HasDottedLine(x.Grab(onScreen)));
            }
        };
        look();
        x.Key("Tab");
        // Typing the key only sends it; the second look must not be taken before the focus has
        // moved.
        RealDisplay::WaitUntil([&] { return box->ButtonWidgets().back()->hasFocus(); }, 2000);
        // A condition that is never true makes this a plain pause: the button has the focus before
        // its new frame is painted on the screen.
        RealDisplay::WaitUntil([] { return false; }, 300);
        look();
        x.Key("Escape");
    });
    EXPECT_EQ(runtime.ShowMessageBox("Insert Next Disk", Buttons::OKCancel, Icon::Exclamation,
                                     "VokSetup"),
              Answer::Cancel);
    // The frame moves and is not copied: OK has it and Cancel does not at open, and the other way
    // round after Tab.
    EXPECT_EQ(framed, (std::vector<bool>{true, false, false, true}))
        << "OK and Cancel at open, then after Tab";
}

// A box raised from inside a pump whose frame has not come (a click handled
// in the middle of the copy) paints and repaints as any other: the focus frame
// at open, the frame moved by Tab, the pressed look of a held Space.
TEST(MessageBoxFocus, ABoxRaisedFromInsideAPumpPaintsAndRepaints) {
    RealDisplay x = RealDisplay::OfThisProcess();
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    ASSERT_TRUE(WindowManagerTakesWindows());
    forms::Runtime runtime(QString(), "A:\\");
    std::vector<bool> framed; // Yes, No; at open, then after Tab
    bool pressedLooksPressed = false;
    WhenABoxIsUp(x, [&](MessageBoxWindow* box) {
        const auto screenOf = [&](QPushButton* b) {
            return QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
        };
        const auto look = [&] {
            for (QPushButton* b : box->ButtonWidgets())
                framed.push_back(HasDottedLine(x.Grab(screenOf(b))));
        };
        // The box may be exposed and focused before its contents have reached the screen, so the
        // first look waits as well.
        RealDisplay::WaitUntil([] { return false; }, 300);
        look();
        x.Key("Tab");
        RealDisplay::WaitUntil([&] { return box->ButtonWidgets().back()->hasFocus(); }, 2000);
        RealDisplay::WaitUntil([] { return false; }, 300);
        look();
        QPushButton* no = box->ButtonWidgets().back();
        // Taken after the Tab, with the focus already on No, so that the later picture differs by
        // the press and not by the focus frame.
        const QImage up = x.Grab(screenOf(no));
        // Key down and key up are sent apart because a Qt button looks pressed only while Space is
        // held, and clicks when it is released.
        x.KeyDown("space");
        RealDisplay::WaitUntil([&] { return no->isDown(); }, 2000);
        RealDisplay::WaitUntil([] { return false; }, 300);
        pressedLooksPressed = x.Grab(screenOf(no)) != up;
        // The release clicks No, which closes the box and gives the answer expected below.
        x.KeyUp("space");
    });
    // Stays empty until the handler has its answer, and so also ends the pumping loop.
    std::optional<Answer> answer;
    // The delay lets the loop below start first, so the handler runs from within one of its pumps
    // and the box's own loop is nested inside it.
    QTimer::singleShot(50, [&] {
        runtime.RunHandler([&] {
            answer = runtime.ShowMessageBox("Cancel Setup ?", Buttons::YesNo, Icon::None, "");
        });
    });
    // The copy's pumps: each one comes within a frame of the last painting.
    while (!answer) {
        // Painting, a short sleep, then the events: this order keeps every pump close behind a
        // painting. A much longer sleep could let the next frame come due and lose the situation
        // under test.
        runtime.PaintNow();
        QThread::msleep(2);
        // The call that meets the handler does not return until the box is answered; the loop then
        // finds the answer and ends.
        runtime.DoEvents();
    }
    EXPECT_EQ(answer, Answer::No);
    EXPECT_EQ(framed, (std::vector<bool>{true, false, false, true}))
        << "Yes and No at open, then after Tab";
    EXPECT_TRUE(pressedLooksPressed) << "a held Space showed no pressed button";
}

// The lines a box's text stands on, as its label lays it out (the marks that
// keep a path together left out).
QStringList LinesOf(const QLabel* label) {
    QStringList lines;
    // Each paragraph gets a layout of its own, because QTextLayout does not break a line at a
    // newline character.
    for (const QString& paragraph : label->text().split('\n')) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        // Breaks come only where the text allows one, so a path wider than the label is never cut
        // inside a folder's name.
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(label->width());
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            QString text = paragraph.mid(line.textStart(), line.textLength());
            // The word joiner forbids a break and the zero-width space allows one. Both are
            // invisible, but would make a comparison with the plain path fail.
            text.remove(QChar(0x2060)).remove(QChar(0x200B));
            lines << text.trimmed();
        }
    }
    return lines;
}

// A path in a box stands whole on one line wherever the words before it
// leave it: the line that holds its drive holds the whole path. A path longer
// than a line breaks after a backslash only, never between "C:" and "\".
TEST(MessageBoxText, APathStandsWholeOnALineAndBreaksOnlyAfterABackslashWhereItMust) {
    RealDisplay x = RealDisplay::OfThisProcess();
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    ASSERT_TRUE(WindowManagerTakesWindows());
    const QString path = "C:\\VOKANDW";
    std::optional<QString> straddling; // a text whose words alone would cut the path
    QStringList texts;
    QFont font;
    int lineWidth = 0;
    // Each filler pushes the path three characters further along, so that for some count it meets
    // the end of a line.
    for (int fillers = 0; fillers < 40; ++fillers) {
        const QString text = "Remove the programs and data that Setup installed in" +
                             QString(" xx").repeated(fillers) + " " + path + " ?";
        MessageBoxWindow box(text, Buttons::YesNo, Icon::Question, "VokSetup", nullptr);
        const QStringList lines = LinesOf(box.TextLabel());
        SCOPED_TRACE(lines.join(" | ").toStdString());
        // Counts the lines that hold either half of the path: 1 when it stands whole, 2 when "C:"
        // and "VOKANDW" are parted.
        int holding = 0;
        for (const QString& line : lines)
            holding += line.contains("C:") || line.contains("VOKANDW");
        EXPECT_EQ(holding, 1);
        for (const QString& line : lines) {
            if (line.contains("C:")) {
                EXPECT_TRUE(line.contains(path));
            }
        }
        texts << text;
        font = box.TextLabel()->font();
        // The boxes differ in width with their text; the widest is kept for the second pass.
        lineWidth = std::max(lineWidth, box.TextLabel()->width());
    }
    // Laid out without the marks, at the widest line a box gave its text:
    // the plain words would end a line with the drive.
    for (const QString& text : texts) {
        QTextLayout plain(text, font);
        plain.beginLayout();
        for (QTextLine l = plain.createLine(); l.isValid(); l = plain.createLine())
            l.setLineWidth(lineWidth);
        plain.endLayout();
        for (int i = 0; i < plain.lineCount(); ++i) {
            const QTextLine l = plain.lineAt(i);
            // The line ends with the drive, so "\VOKANDW" would start the next one. A later hit
            // replaces an earlier one; any of them will do.
            if (text.mid(l.textStart(), l.textLength()).trimmed().endsWith("C:"))
                straddling = text;
        }
    }
    // Without such a text the loop above would pass even if nothing kept paths together. It also
    // guards the use of the value further down.
    ASSERT_TRUE(straddling) << "no text put the path at the end of a line";

    // Makes "C:\FOLDER00\" up to "FOLDER39\", 363 characters without a space, so backslashes are
    // the only places to break.
    QString longPath = "C:\\";
    for (int i = 0; i < 40; ++i)
        longPath += QString("FOLDER%1\\").arg(i, 2, 10, QChar('0'));
    MessageBoxWindow longBox("Not a valid path.\n" + longPath, Buttons::OK, Icon::Exclamation,
                             "VokSetup", nullptr);
    const QStringList lines = LinesOf(longBox.TextLabel());
    SCOPED_TRACE(lines.join(" | ").toStdString());
    // One line for the message and at least two for the path, so that the path really had to
    // break.
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines[0], "Not a valid path.");
    EXPECT_TRUE(lines[1].startsWith("C:\\FOLDER00\\"));
    // Joined again, the lines must give the path unchanged: nothing lost, doubled or added at the
    // breaks.
    EXPECT_EQ(lines.mid(1).join(""), longPath);
    for (const QString& line : lines.mid(1))
        EXPECT_TRUE(line.endsWith('\\')) << line.toStdString();

    // The box that would cut the path, on the screen and answered by a key.
    forms::Runtime runtime(QString(), "A:\\");
    WhenABoxIsUp(x, [&](MessageBoxWindow* box) {
        EXPECT_EQ(LinesOf(box->TextLabel()).filter("C:").size(), 1);
        for (const QString& line : LinesOf(box->TextLabel())) {
            if (line.contains("C:")) {
                EXPECT_TRUE(line.contains(path)) << line.toStdString();
            }
        }
        x.Key("Return");
    });
    EXPECT_EQ(runtime.ShowMessageBox(*straddling, Buttons::YesNo, Icon::Question, "VokSetup"),
              Answer::Yes);
}

// The pointer as it shows once it stood still over that point a moment.
QImage PointerOver(RealDisplay& x, QPoint at) {
    x.MovePointer(at.x(), at.y());
    // A plain pause, giving the window under the pointer time to set its own shape.
    RealDisplay::WaitUntil([] { return false; }, 200);
    return PointerPicture(x.Name());
}

// A box shows the arrow over itself while the form below keeps the hourglass
// the program set.
TEST(MessageBoxPointer, TheArrowOverTheBoxTheHourglassOverTheFormBelow) {
    RealDisplay x = RealDisplay::OfThisProcess();
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    ASSERT_TRUE(WindowManagerTakesWindows());
    forms::Runtime runtime(QString(), "A:\\");
    forms::Form below(runtime);
    below.SetCaption("Below the box");
    below.Move(0, 0, 9000, 7000);
    below.Show();
    // A point near the form's left edge, away from the box in the middle of the screen, so the
    // pointer there is over the form alone.
    const QPoint onlyBelow = below.widget()->mapToGlobal(QPoint(20, 200));
    runtime.SetMousePointer(forms::MousePointer::Hourglass);
    QImage overBox, overForm;
    WhenABoxIsUp(x, [&](MessageBoxWindow* box) {
        overBox = PointerOver(x, box->geometry().center());
        overForm = PointerOver(x, onlyBelow);
        x.Key("Return");
    });
    runtime.ShowMessageBox("Insert Next Disk", Buttons::OK, Icon::None, "VokSetup");
    // The reference is taken from the same form with the arrow set outright, so pictures are
    // compared with a picture from this very display.
    runtime.SetMousePointer(forms::MousePointer::Arrow);
    const QImage arrow = PointerOver(x, onlyBelow);
    runtime.SetMousePointer(forms::MousePointer::Default);
    // Two null images compare equal, so a pointer that could not be read would otherwise pass as
    // an arrow.
    ASSERT_FALSE(arrow.isNull());
    EXPECT_EQ(overBox, arrow) << "the arrow over the box";
    EXPECT_NE(overForm, arrow) << "the hourglass over the form below";
}

// Counts the owner's activate events over two ways of regaining activation: after its box closes,
// which must add none, and after another form had it, which must add one. The second half also
// shows that the handler works, since a zero alone would prove little.
TEST(MessageBoxOwner, ClosingABoxRaisesNoActivateOfItsOwnerWhileAChangeOfFormDoes) {
    RealDisplay x = RealDisplay::OfThisProcess();
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    ASSERT_TRUE(WindowManagerTakesWindows());
    forms::Runtime runtime(QString(), "A:\\");
    forms::Form owner(runtime), other(runtime);
    owner.SetCaption("Owner form");
    other.SetCaption("Other form");
    owner.Move(0, 0, 6000, 4000);
    other.Move(7000, 0, 3000, 3000);
    int activations = 0;
    owner.OnActivate = [&] { ++activations; };
    owner.Show();
    // Qt and the X server must both name the form, as either can learn of the change before the
    // other.
    const auto activeIs = [&](forms::Form& f) {
        return RealDisplay::WaitUntil([&] {
            return QApplication::activeWindow() == f.widget() && x.Focused() == f.widget()->winId();
        });
    };
    ASSERT_TRUE(activeIs(owner));
    // Showing the owner may raise the event too; the count restarts only once that activation has
    // arrived.
    activations = 0;

    WhenABoxIsUp(x, [&](MessageBoxWindow*) { x.Key("Return"); });
    EXPECT_EQ(runtime.ShowMessageBox("Not a valid path.", Buttons::OK, Icon::None, "Owner form"),
              Answer::OK);
    ASSERT_TRUE(activeIs(owner)) << "the owner has the activation back";
    // A late event can only be ruled out by waiting for it, so the count is read after a further
    // pause.
    RealDisplay::WaitUntil([] { return false; }, 300);
    EXPECT_EQ(activations, 0);

    other.Show();
    other.SetFocus();
    ASSERT_TRUE(activeIs(other));
    owner.SetFocus();
    ASSERT_TRUE(activeIs(owner));
    // The count was still 0 after the box, so 1 means a single event for the return from the other
    // form.
    EXPECT_EQ(activations, 1) << "coming back from another form activates";
}

} // namespace
