// A person answering the installer's boxes and Cancel through the real forms:
// the answers layer logs each box with the answer the person gave.
#include "platform/answers/Answers.h"
#include "platform/dos/Dos.h"
#include "platform/forms/Controls.h"
#include "support/MessageBoxDriving.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using forms::Answer;
using forms::Buttons;
using forms::Icon;
using forms::Runtime;

namespace {

TEST(PersonAnswers, APersonsBoxIsLoggedWithItsAnswer) {
    QTemporaryDir dir;
    dos::Dos dos;
    Runtime runtime(QString(), "A:\\");
    answers::InstallLog log;
    ASSERT_TRUE(log.Open(dir.filePath("run.log")));
    answers::Answers answers(runtime, log, dos);
    WhenABoxShows([](forms::MessageBoxWindow* box) {
        ButtonOf(box, Buttons::OKCancel, Answer::Cancel)->click();
    });
    EXPECT_EQ(
        answers.MessageBox("Source path:  A:\\", Buttons::OKCancel, Icon::None, "Source Path"),
        Answer::Cancel);
    QFile f(dir.filePath("run.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(R"({"event":"box","title":"Source Path","text":"Source )"
                                      R"(path:  A:\\","icon":"none","buttons":"OKCancel",)"
                                      R"("answer":"Cancel"})"
                                      "\n"));
}

// A person at the screen: the main window's Cancel clicked while a modal dialog
// stands, "Cancel Setup ?" answered Yes, through the real controls.
TEST(PersonAnswers, APersonsCancelDuringAModalDialogEndsTheRunWithCodeTwo) {
    QTemporaryDir dir;
    dos::Dos dos;
    Runtime runtime(QString(), "A:\\");
    answers::InstallLog log;
    ASSERT_TRUE(log.Open(dir.filePath("run.log")));
    answers::Answers answers(runtime, log, dos);
    forms::Form mainWindow(runtime);
    forms::CommandButton cancel(mainWindow, "Cancel");
    cancel.OnClick = [&] {
        if (answers.MessageBox("Cancel Setup ?", Buttons::YesNo, Icon::None, QString()) ==
            Answer::Yes)
            runtime.End(2);
    };
    mainWindow.Show();
    forms::Form dialog(runtime);
    WhenABoxShows(
        [](forms::MessageBoxWindow* box) { ButtonOf(box, Buttons::YesNo, Answer::Yes)->click(); });
    QTimer::singleShot(10, [&] { cancel.Click(); });
    EXPECT_EQ(EndCodeOf([&] { runtime.RunModal(dialog.widget()); }), 2);
    QFile f(dir.filePath("run.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              QByteArray(R"({"event":"box","title":"VokSetup","text":"Cancel Setup ?",)"
                         R"("icon":"none","buttons":"YesNo","answer":"Yes"})"
                         "\n"));
}

} // namespace
