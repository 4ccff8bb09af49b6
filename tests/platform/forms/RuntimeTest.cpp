// SPDX-License-Identifier: GPL-3.0-or-later
// The forms runtime under Qt offscreen: real message boxes and modal loops,
// ending the program from inside an event handler, the pump, the pointer and
// the screen in twips.
#include "platform/forms/Runtime.h"
#include "platform/forms/Controls.h"
#include "platform/forms/MessageBox.h"
#include "support/MessageBoxDriving.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using forms::Answer;
using forms::Buttons;
using forms::EndProgram;
using forms::Icon;
using forms::Runtime;

namespace {

// Runs f once from the event loop, as a handler of ours.
void Soon(Runtime& runtime, const std::function<void()>& f, bool useRunHandler = true) {
    // The 10 ms delay lets the test enter its modal loop first, so f runs from inside that loop. f
    // is captured by copy because the caller's std::function is often a temporary that is gone
    // when the timer fires; runtime is captured by reference and must still be alive then.
    QTimer::singleShot(10, [&runtime, f, useRunHandler] {
        if (useRunHandler) {
            runtime.RunHandler(f);
        } else {
            // The bare scope marks f as handler code but catches nothing: an exception thrown by f
            // would travel out through Qt's event loop. Pass false for useRunHandler only with an
            // f that doesn't throw.
            Runtime::HandlerScope scope(runtime);
            f();
        }
    });
}

// One row of the table below: what to show, the captions expected in button order, and the answer
// whose button is pressed and which must come back.
struct BoxCase {
    const char* name;
    Icon icon;
    Buttons buttons;
    QStringList captions;
    Answer answer;
};

class RuntimeBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(RuntimeBox, ShowsTheIconAndButtonsAndAnswersThePressedOne) {
    Runtime runtime(QString(), "A:\\");
    const BoxCase& c = GetParam();
    QString title, text;
    bool hasIcon = false;
    QStringList captions;
    // This has to be arranged before ShowMessageBox, which returns only once the box is answered
    // or closed. The lambda runs while that call is still waiting, so it copies what the checks
    // need out of the box.
    WhenABoxShows([&](forms::MessageBoxWindow* box) {
        title = box->windowTitle();
        text = box->Text();
        hasIcon = box->IconLabel() != nullptr;
        for (QPushButton* b : box->ButtonWidgets())
            captions << b->text();
        ButtonOf(box, c.buttons, c.answer)->click();
    });
    // Line feed first, then carriage return, the reverse of the usual pair. The text handed over
    // is "one\n\rtwo" and the box must hold "one\ntwo", with the pair made into a single break.
    const QString lineBreak = QString(QChar(10)) + QChar(13);
    EXPECT_EQ(runtime.ShowMessageBox("one" + lineBreak + "two", c.buttons, c.icon, QString()),
              c.answer);
    EXPECT_EQ(title, "VokSetup");
    EXPECT_EQ(text, "one\ntwo");
    EXPECT_EQ(hasIcon, c.icon != Icon::None);
    EXPECT_EQ(captions, c.captions);
}

// The rows take the six button sets once each, and the pressed button is at times the first and at
// times the last, so an answer fixed by position would fail. The ampersands are Qt's mnemonic
// marks, which QPushButton::text() gives back, so they belong to the expected captions. The last
// argument names each case after its row; gtest wants such names unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeBox,
    ::testing::Values(
        BoxCase{"NoneOK", Icon::None, Buttons::OK, {"OK"}, Answer::OK},
        BoxCase{"CriticalOKCancel",
                Icon::Critical,
                Buttons::OKCancel,
                {"OK", "Cancel"},
                Answer::Cancel},
        BoxCase{"QuestionYesNo", Icon::Question, Buttons::YesNo, {"&Yes", "&No"}, Answer::No},
        BoxCase{"ExclamationYesNoCancel",
                Icon::Exclamation,
                Buttons::YesNoCancel,
                {"&Yes", "&No", "Cancel"},
                Answer::Yes},
        BoxCase{"InformationRetryCancel",
                Icon::Information,
                Buttons::RetryCancel,
                {"&Retry", "Cancel"},
                Answer::Retry},
        BoxCase{"AbortRetryIgnore",
                Icon::None,
                Buttons::AbortRetryIgnore,
                {"&Abort", "&Retry", "&Ignore"},
                Answer::Ignore}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return info.param.name; });

TEST(Runtime, ABoxKeepsItsOwnTitle) {
    Runtime runtime(QString(), "A:\\");
    QString title;
    WhenABoxShows([&](forms::MessageBoxWindow* box) {
        title = box->windowTitle();
        // The box must be dismissed here, or ShowMessageBox below would go on waiting.
        box->ButtonWidgets().front()->click();
    });
    runtime.ShowMessageBox("x", Buttons::OK, Icon::None, "Source Path");
    EXPECT_EQ(title, "Source Path");
}

// A box belongs to the active window; when that window goes while the box is
// open, the box goes with it and answers as a box closed unanswered.
TEST(Runtime, ABoxWhoseOwnerGoesWhileItIsOpenAnswersAsClosed) {
    Runtime runtime(QString(), "A:\\");
    // Made with new and without a parent because the lambda below deletes it while the box is
    // open.
    auto* owner = new QWidget;
    owner->show();
    owner->activateWindow();
    // Activation arrives as an event, so the events are run before the box looks for the active
    // window to belong to.
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), owner);
    QWidget* parent = nullptr;
    WhenABoxShows([&](forms::MessageBoxWindow* box) {
        // The parent has to be noted before the delete: the box is the owner's child and is
        // destroyed with it, so box must not be touched afterwards.
        parent = box->parentWidget();
        delete owner;
    });
    // A Yes/No box has no Cancel, and closed unanswered it gives No.
    EXPECT_EQ(runtime.ShowMessageBox("x", Buttons::YesNo, Icon::None, QString()), Answer::No);
    // Compares addresses alone. The window behind both pointers is gone by now, so neither may be
    // dereferenced.
    EXPECT_EQ(parent, owner);
}

TEST(Runtime, NamesAsTheInstallLogWritesThem) {
    EXPECT_EQ(forms::IconName(Icon::Exclamation), "exclamation");
    EXPECT_EQ(forms::IconName(Icon::None), "none");
    EXPECT_EQ(forms::ButtonsName(Buttons::AbortRetryIgnore), "AbortRetryIgnore");
    EXPECT_EQ(forms::AnswerName(Answer::Ignore), "Ignore");
    // The order counts as well: it is that of the captions in the YesNoCancel row above.
    EXPECT_EQ(forms::AnswersOf(Buttons::YesNoCancel),
              (QList<Answer>{Answer::Yes, Answer::No, Answer::Cancel}));
}

TEST(Runtime, EndOutsideAHandlerThrowsAtOnce) {
    Runtime runtime(QString(), "A:\\");
    // With no handler running there is no event loop to unwind first, so End throws EndProgram
    // straight to its caller.
    EXPECT_EQ(EndCodeOf([&] { runtime.End(1); }), 1);
    EXPECT_TRUE(runtime.EndRequested());
    // Catching the exception does not take the request back: CheckEnd throws again with the same
    // code.
    EXPECT_EQ(EndCodeOf([&] { runtime.CheckEnd(); }), 1);
}

TEST(Runtime, CheckEndWithoutEndDoesNothing) {
    Runtime runtime(QString(), "A:\\");
    runtime.CheckEnd();
    EXPECT_FALSE(runtime.EndRequested());
}

TEST(Runtime, RunModalReturnsWhenTheWindowHides) {
    Runtime runtime(QString(), "A:\\");
    QWidget window;
    bool wasModal = false;
    // Queued before RunModal, which does not return until the window is hidden. Nothing in the
    // test shows the window or makes it modal, so what the handler sees is RunModal's doing.
    Soon(runtime, [&] {
        wasModal = window.isVisible() && window.windowModality() == Qt::ApplicationModal;
        window.hide();
    });
    runtime.RunModal(&window);
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(runtime.EndRequested());
}

TEST(Runtime, EndInsideAHandlerClosesTheModalLoopAndCheckEndThrowsWithTheCode) {
    // Both ways of being inside a handler must act alike: the bare HandlerScope and RunHandler.
    for (bool useRunHandler : {false, true}) {
        Runtime runtime(QString(), "A:\\");
        QWidget window;
        bool returnedInsideHandler = false;
        Soon(
            runtime,
            [&] {
                // Inside a handler End only records the request and returns, so the next line is
                // reached. The exception comes later, from RunModal, once its loop has closed.
                runtime.End(2);
                returnedInsideHandler = true;
            },
            useRunHandler);
        EXPECT_EQ(EndCodeOf([&] { runtime.RunModal(&window); }), 2) << useRunHandler;
        EXPECT_TRUE(returnedInsideHandler);
    }
}

TEST(Runtime, EndThrownInsideRunHandlerBecomesAnEnd) {
    Runtime runtime(QString(), "A:\\");
    QWidget window;
    // RunHandler catches the EndProgram before it can reach Qt's event loop and treats it like a
    // call of End(2); RunModal then throws it on the far side of the loop.
    Soon(runtime, [] { throw EndProgram{2}; });
    EXPECT_EQ(EndCodeOf([&] { runtime.RunModal(&window); }), 2);
}

TEST(Runtime, EndInsideAHandlerClosesNestedBoxesAndLoops) {
    // The main window's Cancel pressed while a box stands over a modal dialog.
    Runtime runtime(QString(), "A:\\");
    QWidget dialog;
    // Starts as OK, so the Cancel expected at the end can only have come from the box.
    Answer inner = Answer::OK;
    bool innerReturned = false;
    Soon(runtime, [&] {
        // Two loops are open when End is called: RunModal's for the dialog and, within its
        // handler, the box's own. The box closes first, ShowMessageBox returns, the outer handler
        // runs to its end, and only then does RunModal throw with code 2.
        WhenABoxShows(
            [&](forms::MessageBoxWindow*) { runtime.RunHandler([&] { runtime.End(2); }); });
        inner = runtime.ShowMessageBox("Cancel Setup ?", Buttons::OKCancel, Icon::None, "");
        innerReturned = true;
    });
    EXPECT_EQ(EndCodeOf([&] { runtime.RunModal(&dialog); }), 2);
    EXPECT_TRUE(innerReturned);
    EXPECT_EQ(inner, Answer::Cancel); // closed, not answered
}

TEST(Runtime, AnotherFailureInsideRunHandlerIsRethrownInTheInstallersCode) {
    Runtime runtime(QString(), "A:\\");
    QWidget window;
    // An exception other than EndProgram is held by RunHandler while the loop closes, then leaves
    // RunModal with its type kept.
    Soon(runtime, [] { throw std::runtime_error("disk gone"); });
    EXPECT_THROW(runtime.RunModal(&window), std::runtime_error);
}

TEST(Runtime, DoEventsRunsPendingHandlersThenTheHookThenEnds) {
    Runtime runtime(QString(), "A:\\");
    QStringList seen;
    runtime.SetPumpHook([&](const QString& name) { seen << name; });
    bool handled = false;
    // A zero timer fires in the next pass over the events, which is the one DoEvents makes below.
    QTimer::singleShot(0, [&] {
        runtime.RunHandler([&] {
            handled = true;
            runtime.End(2);
        });
    });
    // End is called during the pass, yet the hook still gets the name and the pump is counted
    // before DoEvents throws. Code that relies on the hook can count on it for this last pump too.
    EXPECT_EQ(EndCodeOf([&] { runtime.DoEvents("VOKANDW.EXE"); }), 2);
    EXPECT_TRUE(handled);
    EXPECT_EQ(seen, QStringList{"VOKANDW.EXE"});
    EXPECT_EQ(runtime.PumpCount(), 1);
}

// Every pump counts and runs the hook; the window events are passed over at
// most once every EventPassIntervalUs, so a run of quick pumps makes few
// passes, and what waits runs at the first pump once the interval is over.
TEST(Runtime, DoEventsPassesOverTheEventsAtMostOnceAnIntervalAndCountsEveryPump) {
    Runtime runtime(QString(), "A:\\");
    int hooked = 0;
    runtime.SetPumpHook([&](const QString&) { ++hooked; });
    int passes = 0;
    QTimer everyPass; // a zero timer fires once in every pass over the events
    QObject::connect(&everyPass, &QTimer::timeout, [&] { ++passes; });
    everyPass.start(0);
    constexpr int Pumps = 2000;
    for (int i = 0; i < Pumps; ++i)
        runtime.DoEvents();
    EXPECT_EQ(hooked, Pumps);
    EXPECT_EQ(runtime.PumpCount(), Pumps);
    EXPECT_GE(passes, 1);
    // A loose bound, to leave a slow machine room: with 2000 pumps it fails only at 1000 passes or
    // more, that is, a pass for every second pump.
    EXPECT_LT(passes, Pumps / 2);
    everyPass.stop();

    // This sleep lets the interval since the loop's last pass run out, and the one after the timer
    // is set makes sure that the timer is due. Sleeping runs no events, so pressed can only be set
    // by the DoEvents that follows.
    std::this_thread::sleep_for(std::chrono::microseconds(2 * Runtime::EventPassIntervalUs));
    bool pressed = false;
    QTimer::singleShot(0, [&] { pressed = true; });
    std::this_thread::sleep_for(std::chrono::microseconds(2 * Runtime::EventPassIntervalUs));
    runtime.DoEvents();
    EXPECT_TRUE(pressed);
}

TEST(Runtime, TheFirstEndAskedForDecidesTheCode) {
    Runtime runtime(QString(), "A:\\");
    QWidget window;
    // No pump count is negative, so the 0 checked below also proves that the handler ran to its
    // last line.
    int pumpsInsideAfterEnd = -1;
    Soon(runtime, [&] {
        runtime.End(2);
        // The code is already 2, so this request changes nothing and its 1 is dropped.
        runtime.End(1);
        // Within a handler of an ending program DoEvents returns without throwing and without
        // counting; a throw here would skip the next line and leave -1.
        runtime.DoEvents(); // an ending program pumps no more
        pumpsInsideAfterEnd = runtime.PumpCount();
    });
    EXPECT_EQ(EndCodeOf([&] { runtime.RunModal(&window); }), 2);
    EXPECT_EQ(pumpsInsideAfterEnd, 0);
    EXPECT_EQ(runtime.ExitCode(), 2);
}

TEST(Runtime, AFailureInsideAHandlerDuringDoEventsSurfacesFromDoEvents) {
    Runtime runtime(QString(), "A:\\");
    // No modal loop is needed for this: the pass made by DoEvents runs the handler, RunHandler
    // holds the exception, and DoEvents throws it after the pass.
    QTimer::singleShot(0, [&] { runtime.RunHandler([] { throw std::runtime_error("gone"); }); });
    EXPECT_THROW(runtime.DoEvents(), std::runtime_error);
}

TEST(Runtime, OpenModalShowsTheWindowModalWithoutALoop) {
    Runtime runtime(QString(), "A:\\");
    QWidget window;
    // Returns at once, unlike RunModal, so the checks can follow directly and the window stays up
    // until it is hidden here.
    runtime.OpenModal(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    window.hide();
}

TEST(Runtime, ABoxAfterTheEndWasAskedForIsNotShown) {
    Runtime runtime(QString(), "A:\\");
    QWidget window;
    Answer a = Answer::OK;
    Soon(runtime, [&] {
        runtime.End(2);
        // No WhenABoxShows is arranged, so a box that did show would wait with nobody to press it.
        // The call must return at once with the answer of a closed Yes/No box; a starts as OK to
        // tell the two apart.
        a = runtime.ShowMessageBox("never shown", Buttons::YesNo, Icon::None, "");
    });
    EXPECT_EQ(EndCodeOf([&] { runtime.RunModal(&window); }), 2);
    EXPECT_EQ(a, Answer::No);
}

TEST(Runtime, MousePointerOverridesTheCursor) {
    {
        // The inner block ends the runtime's life before the last check, with the hourglass still
        // set, so that its destructor has a cursor to restore.
        Runtime runtime(QString(), "A:\\");
        runtime.SetMousePointer(forms::MousePointer::Hourglass);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Arrow is an override of its own, while Default takes the override away. Qt keeps
        // override cursors on a stack, so the null after Default also shows that no earlier
        // pointer was left beneath.
        runtime.SetMousePointer(forms::MousePointer::Arrow);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        EXPECT_EQ(runtime.GetMousePointer(), forms::MousePointer::Arrow);
        runtime.SetMousePointer(forms::MousePointer::Default);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        runtime.SetMousePointer(forms::MousePointer::Hourglass);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); // the runtime restores it
}

TEST(Runtime, ScreenInTwips) {
    Runtime runtime(QString(), "A:\\");
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // An inch has 1440 twips. At 96 dots per inch a pixel is 15 twips, and a screen 1024 pixels
    // wide measures 15360.
    EXPECT_DOUBLE_EQ(forms::TwipsPerPixelX(), 1440.0 / screen->logicalDotsPerInchX());
    EXPECT_FLOAT_EQ(runtime.ScreenWidth(), screen->size().width() * forms::TwipsPerPixelX());
    EXPECT_FLOAT_EQ(runtime.ScreenHeight(), screen->size().height() * forms::TwipsPerPixelY());
    EXPECT_EQ(forms::TwipsToPixelsX(forms::TwipsPerPixelX() * 37), 37);
    // Pixels come out as whole numbers: at 96 dots per inch 40.4 pixels are 606 twips, which give
    // 40 again.
    EXPECT_EQ(forms::TwipsToPixelsY(forms::TwipsPerPixelY() * 40.4), 40);
    // A size set here is in twips and stands in for the real screen's; setting 0 by 0 goes back to
    // the real one.
    runtime.SetScreenSize(12000, 9000);
    EXPECT_FLOAT_EQ(runtime.ScreenWidth(), 12000);
    EXPECT_FLOAT_EQ(runtime.ScreenHeight(), 9000);
    runtime.SetScreenSize(0, 0);
    EXPECT_FLOAT_EQ(runtime.ScreenWidth(), screen->size().width() * forms::TwipsPerPixelX());
}

TEST(Runtime, CommandLineAndProgramFolder) {
    // The first argument comes back as the command line, the second as the program's folder.
    Runtime runtime("A:\\ C:\\VOKANDW", "D:\\SETUP");
    EXPECT_EQ(runtime.Command(), "A:\\ C:\\VOKANDW");
    EXPECT_EQ(runtime.AppPath(), "D:\\SETUP");
}

} // namespace
