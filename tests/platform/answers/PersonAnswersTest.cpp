// SPDX-License-Identifier: GPL-3.0-or-later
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

struct PersonAnswers : ::testing::Test {
    QTemporaryDir dir;
    dos::Dos dos;
    Runtime runtime{QString(), "A:\\"};
    installlog::InstallLog log;
    answers::Answers answers{runtime, log, dos};

    void SetUp() override { ASSERT_TRUE(log.Open(dir.filePath("run.log"))); }
    QByteArray Logged() const {
        QFile f(dir.filePath("run.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(PersonAnswers, APersonsBoxIsLoggedWithItsAnswer) {
    WhenABoxShows([](forms::MessageBoxWindow* box) {
        ButtonOf(box, Buttons::OKCancel, Answer::Cancel)->click();
    });
    EXPECT_EQ(
        answers.MessageBox("Source path:  A:\\", Buttons::OKCancel, Icon::None, "Source Path"),
        Answer::Cancel);
    EXPECT_EQ(Logged(), QByteArray(R"({"event":"box","title":"Source Path","text":"Source )"
                                   R"(path:  A:\\","icon":"none","buttons":"OKCancel",)"
                                   R"("answer":"Cancel"})"
                                   "\n"));
}

// A person at the screen: the main window's Cancel clicked while a modal dialog
// stands, "Cancel Setup ?" answered Yes, through the real controls.
TEST_F(PersonAnswers, APersonsCancelDuringAModalDialogEndsTheRunWithCodeTwo) {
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
    EXPECT_EQ(Logged(), QByteArray(R"({"event":"box","title":"VokSetup","text":"Cancel Setup ?",)"
                                   R"("icon":"none","buttons":"YesNo","answer":"Yes"})"
                                   "\n"));
}

} // namespace
