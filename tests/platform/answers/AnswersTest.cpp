// SPDX-License-Identifier: GPL-3.0-or-later
// Who answers: response steps taken in order, their checks and timing, the
// unattended defaults, and the boxes they leave in the install log.
#include "platform/answers/Answers.h"

#include "platform/dos/Dos.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using answers::Answers;
using answers::Step;
using answers::Unanswered;
using forms::Answer;
using forms::Buttons;
using forms::Icon;

namespace {

// Feeds response steps or unattended defaults to an Answers object and checks which box, dialog or
// cancel press each one serves. Respond parses the step text; MessageBox and ShowModal then use up
// steps in order, insert steps act as the next interaction arrives, and cancel steps wait for
// DoEvents calls. An interaction that the next step does not fit throws Unanswered, whose message
// the tests read through UnansweredOf. Answered boxes go to a log file, which LogLines reads back.
// FakeDialog takes the place of the installer's dialogs and notes how it was operated.
const QString LineBreak = QString(QChar(10)) + QChar(13);

// A dialog that acts on a step as the real ones do, its button press running as
// an event handler: a first text "bad" is refused with a box of its own and the
// dialog stays; anything else closes it.
class FakeDialog : public answers::OperableDialog {
  public:
    FakeDialog(QString form, Answers& answers, dos::Dos& dos, forms::Runtime& runtime)
        : form_(std::move(form)), answers_(answers), dos_(dos), runtime_(runtime) {
        // The window exists by now although it is declared last, because member initializers run
        // before the constructor's body.
        window_->setWindowTitle("VokandConsultation  Setup");
    }
    // A form of another name is a dialog no step kind of a response file answers.
    Step::Kind StepKind() const override {
        if (form_ == "StpChooF")
            return Step::Kind::Choose;
        return form_ == "PathDlg" ? Step::Kind::Path : Step::Kind::Box;
    }
    QString Description() const override {
        if (form_ == "StpChooF")
            return "the Choose Files dialog";
        if (form_ == "PathDlg")
            return "the path dialog \"" + window_->windowTitle() + "\"";
        return "the " + form_ + " dialog";
    }
    // Lends the pointer; the dialog keeps ownership, so it must outlive the ShowModal call that
    // uses it.
    QWidget* Window() const override { return window_.get(); }
    // Decides whether another step is needed: while the window is visible, ShowModal goes on to
    // the next one.
    bool StillShown() const override { return window_->isVisible(); }
    void Operate(const Step& step) override {
        operated.push_back(step);
        // Drive A's folder is noted at this moment so that a test can tell whether an insert step
        // acted before the dialog was operated.
        driveAAtOperate.push_back(dos_.HostFolderOf('A'));
        runtime_.RunHandler([&] {
            // The text is optional, so its presence is tested first; a step without one counts as
            // accepted and closes the dialog.
            if (step.first && *step.first == "bad") {
                // This box takes the next response step while the dialog's own step is still being
                // carried out, so a refusal uses two steps in all.
                answers_.MessageBox("Not a valid path." + LineBreak + "bad", Buttons::OK,
                                    Icon::Exclamation, window_->windowTitle());
                // Leaves the window visible, which makes the dialog ask for a further step.
                return;
            }
            window_->hide();
        });
    }
    void OperateDefault() override {
        ++defaults;
        // With defaultCloses false the window stays open, the case in which the defaults do not
        // settle the dialog.
        if (defaultCloses)
            window_->hide();
    }

    std::vector<Step> operated;
    // Runs parallel to operated: entry n is drive A's folder when step n was carried out.
    QStringList driveAAtOperate;
    int defaults = 0;
    bool defaultCloses = true;

  private:
    QString form_;
    Answers& answers_;
    dos::Dos& dos_;
    forms::Runtime& runtime_;
    std::unique_ptr<QWidget> window_ = std::make_unique<QWidget>();
};

struct AnswersFixture : ::testing::Test {
    QTemporaryDir dir;
    dos::Dos dos;
    forms::Runtime runtime{QString(), QStringLiteral("D:\\")};
    installlog::InstallLog log;
    // Holds references to runtime, log and dos, so it is declared after them: members are built in
    // this order and destroyed in reverse.
    Answers answers{runtime, log, dos};

    void SetUp() override {
        QDir(dir.path()).mkpath("disk1");
        QDir(dir.path()).mkpath("disk2");
        dos.MapDrive('A', dir.filePath("disk1"));
        // A fatal check, since the tests that compare log lines would mean nothing without an open
        // log.
        ASSERT_TRUE(log.Open(dir.filePath("run.log")));
    }
    void Respond(const QString& text) {
        // The folder is the base for relative names in insert steps, so "disk2" means the one made
        // in SetUp. The file name and the step's line appear in messages, as in "run.responses:2".
        answers.UseResponses(answers::ParseResponses(text, dir.path()), "run.responses");
    }
    QStringList LogLines() const {
        QFile f(dir.filePath("run.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        // Each record ends in a line break, so splitting leaves an empty piece at the end that
        // would spoil the counts.
        lines.removeAll(QString());
        return lines;
    }
    Answer Box(const QString& text, Buttons buttons, const QString& title = QString(),
               const QString& id = QString()) {
        return answers.MessageBox(text, buttons, Icon::None, title, id);
    }
    // The message of the Unanswered that f throws; empty when it throws none.
    template <typename F> QString UnansweredOf(F f) {
        // Other exceptions, such as the one that ends the program, pass through and fail the test
        // instead of being taken for a missing answer.
        try {
            f();
        } catch (const Unanswered& u) {
            return u.message;
        }
        return QString();
    }
};

TEST_F(AnswersFixture, BoxStepsAnswerInOrderAndAreLogged) {
    // The star matches the rest of the text, here the drive path. The second step names neither
    // title nor text and so accepts whatever box comes next.
    Respond("box OK title \"Source Path\" text \"Source path:  *\"\n"
            "box Cancel\n");
    EXPECT_EQ(Box("Source path:  D:\\", Buttons::OKCancel, "Source Path"), Answer::OK);
    EXPECT_EQ(answers.MessageBox("Insert Next Disk " + LineBreak + " Press OK  when ready ",
                                 Buttons::OKCancel, Icon::Exclamation, QString(), "NextDisk"),
              Answer::Cancel);
    EXPECT_EQ(answers.StepsLeft(), 0);
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], R"({"event":"box","title":"Source Path","text":"Source path:  D:\\",)"
                        R"("icon":"none","buttons":"OKCancel","answer":"OK"})");
    // A box without a title is logged under VokSetup, the line break appears as its JSON escapes,
    // and the id NextDisk is not part of the record.
    EXPECT_EQ(lines[1], R"({"event":"box","title":"VokSetup","text":"Insert Next Disk \n\r )"
                        R"(Press OK  when ready ","icon":"exclamation","buttons":"OKCancel",)"
                        R"("answer":"Cancel"})");
}

TEST_F(AnswersFixture, AnEmptyTitleIsCheckedAsShown) {
    // The step must name the title the user would see; the box itself passes none and gets
    // VokSetup.
    Respond("box Yes title \"VokSetup\" text \"Cancel Setup ?\"");
    EXPECT_EQ(Box("Cancel Setup ?", Buttons::YesNo), Answer::Yes);
}

struct MismatchCase {
    const char* name;
    const char* responses;
    // A part of the expected message, so a case checks its own reason without fixing the full
    // wording.
    const char* messagePart;
};

void PrintTo(const MismatchCase& c, std::ostream* os) {
    *os << c.name;
}

class AnswersMismatch : public AnswersFixture,
                        public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(AnswersMismatch, TheBoxIsUnanswered) {
    Respond(QString::fromUtf8(GetParam().responses));
    const QString message =
        UnansweredOf([&] { Box("Source path:  D:\\", Buttons::OKCancel, "Source Path"); });
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().messagePart)))
        << message.toStdString();
    EXPECT_TRUE(LogLines().isEmpty()); // an unanswered box is not logged
}

// Titles are compared with case, and a text without a star must match from start to end, so
// "Source path" fails although the box's text begins with it. Cancel steps answer no box, so
// having only those left is the same as having none.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswersMismatch,
    ::testing::Values(
        MismatchCase{"PathStepForABox", "# first\npath Continue", "run.responses:2: a path step"},
        MismatchCase{"ChooseStepForABox", "choose OK", "run.responses:1: a choose step"},
        MismatchCase{"WrongTitle", "box OK title \"source path\"", "the title \"source path\""},
        MismatchCase{"TextDoesNotMatch", "box OK text \"Source path:  C*\"", "the text"},
        MismatchCase{"TextMustMatchWhole", "box OK text \"Source path\"", "the text"},
        MismatchCase{"ButtonNotOnTheBox", "box Yes", "has no button Yes (it offers OKCancel)"},
        MismatchCase{"NoStepLeft", "", "no step left for the message box \"Source Path\""},
        MismatchCase{"OnlyCancelStepsLeft", "cancel after 100", "no step left"}),
    [](const ::testing::TestParamInfo<MismatchCase>& info) { return info.param.name; });

TEST_F(AnswersFixture, UnansweredNamesTheBoxTextWithItsLineBreak) {
    Respond("path Continue");
    const QString message = UnansweredOf(
        [&] { Box("Insert Next Disk " + LineBreak + " Press OK", Buttons::OKCancel); });
    // The line feed and carriage return are spelled out as escapes, which keeps the message on one
    // line.
    EXPECT_TRUE(message.contains(R"("Insert Next Disk \n\r Press OK")")) << message.toStdString();
}

TEST_F(AnswersFixture, InsertActsWhenTheNextInteractionComes) {
    Respond("insert A: \"disk2\"\nbox OK");
    // Reading the responses must not change the drive; the insert waits until a box or dialog asks
    // for an answer.
    EXPECT_EQ(dos.HostFolderOf('A'), dir.filePath("disk1")); // not at the start
    Box("Insert Next Disk ", Buttons::OKCancel);
    // The mapped folder is reported in cleaned form, so the expected path is cleaned as well.
    EXPECT_EQ(dos.HostFolderOf('A'), QDir::cleanPath(dir.filePath("disk2")));
}

TEST_F(AnswersFixture, InsertActsBeforeTheDialogIsOperated) {
    Respond("box OK\ninsert A: \"disk2\"\npath Continue");
    // Built before the box, but it is not operated until ShowModal, so its record shows the drive
    // as it was at that later time.
    FakeDialog dialog("PathDlg", answers, dos, runtime);
    Box("Source path:  A:\\", Buttons::OKCancel, "Source Path");
    EXPECT_EQ(dos.HostFolderOf('A'), dir.filePath("disk1")); // waits for the dialog
    answers.ShowModal(dialog);
    ASSERT_EQ(dialog.driveAAtOperate.size(), 1);
    EXPECT_EQ(dialog.driveAAtOperate[0], QDir::cleanPath(dir.filePath("disk2")));
}

// A folder that does not exist is no parse error: it stands for an empty drive, which exists but
// is not ready.
TEST_F(AnswersFixture, InsertOfAMissingFolderMakesADriveWithoutAMedium) {
    Respond("insert A: \"no-disk\"\nbox Cancel");
    Box("Insert Next Disk ", Buttons::OKCancel);
    EXPECT_TRUE(dos.DriveExists('A'));
    EXPECT_FALSE(dos.DriveReady('A'));
}

// Cancel steps press the main window's Cancel; the press asks "Cancel Setup ?".
struct CancelFixture : AnswersFixture {
    QStringList pressedAt; // the pump count of each press, with the box's answer
    void SetUp() override {
        // The base setup comes first because it opens the log that the cancel box writes to.
        AnswersFixture::SetUp();
        answers.SetCancelButton([this] {
            // The press asks through the same queue of steps, so a cancel step needs a box step
            // after it to answer this question.
            const Answer a = Box("Cancel Setup ?", Buttons::YesNo);
            // Written after the box returns, so a press whose box ends the run or goes unanswered
            // leaves no entry.
            pressedAt << QStringLiteral("%1:%2").arg(runtime.PumpCount()).arg(forms::AnswerName(a));
        });
    }
};

TEST_F(CancelFixture, CancelAfterPressesAtTheNthPump) {
    Respond("cancel after 3\nbox No text \"Cancel Setup ?\"");
    for (int i = 0; i < 6; ++i)
        runtime.DoEvents();
    EXPECT_EQ(pressedAt, QStringList{"3:No"});
    // Asking and answering the box adds no pump, so the six calls are still six.
    EXPECT_EQ(runtime.PumpCount(), 6);
}

// The number counts from the start of the run, not from the moment the step becomes current.
// Counted from the answered box, "after 2" would press at pump 5 instead of 4.
TEST_F(CancelFixture, CancelAfterCountsThePumpsOfTheWholeRun) {
    Respond("box OK\ncancel after 2\nbox No");
    runtime.DoEvents();
    runtime.DoEvents();
    runtime.DoEvents(); // the step is not armed until the box is answered
    EXPECT_TRUE(pressedAt.isEmpty());
    Box("Source path:  D:\\", Buttons::OKCancel, "Source Path");
    runtime.DoEvents(); // the run is past its second pump: the next pump presses
    EXPECT_EQ(pressedAt, QStringList{"4:No"});
}

TEST_F(CancelFixture, CancelAtPressesWhenTheNameInHandMatches) {
    // The name matches without regard to case. Of the five pumps, the first comes too early, the
    // second and third carry another name or none, and the fourth presses.
    Respond("box OK\ncancel at \"b.exe\"\nbox No");
    runtime.DoEvents("B.EXE"); // before the box: not armed yet
    Box("Source path:  D:\\", Buttons::OKCancel, "Source Path");
    runtime.DoEvents("A.EXE");
    runtime.DoEvents(QString());
    EXPECT_TRUE(pressedAt.isEmpty());
    runtime.DoEvents("B.EXE");
    runtime.DoEvents("B.EXE"); // fires once
    EXPECT_EQ(pressedAt, QStringList{"4:No"});
}

TEST_F(CancelFixture, YesInTheCancelBoxEndsTheRunFromTheInstallersOwnCode) {
    // Replaces the button from SetUp with one that acts on Yes, as nothing else in the fixture
    // ends the run.
    answers.SetCancelButton([this] {
        if (Box("Cancel Setup ?", Buttons::YesNo) == Answer::Yes)
            runtime.End(2);
    });
    Respond("cancel after 2\nbox Yes text \"Cancel Setup ?\"");
    runtime.DoEvents();
    try {
        runtime.DoEvents();
        // Reached only when DoEvents returns normally, which would mean that the end of the run
        // was swallowed on the way.
        FAIL() << "the run went on";
    } catch (const forms::EndProgram& end) {
        EXPECT_EQ(end.exitCode, 2);
    }
    // The answer is logged before the button's code acts on it, so the record is there although
    // the run ends.
    EXPECT_EQ(LogLines().back(), R"({"event":"box","title":"VokSetup","text":"Cancel Setup ?",)"
                                 R"("icon":"none","buttons":"YesNo","answer":"Yes"})");
}

TEST_F(CancelFixture, ACancelStepWithoutACancelButtonIsUnanswered) {
    // An empty function counts as having no button; the step then fails at its pump, naming its
    // place in the responses.
    answers.SetCancelButton({});
    Respond("cancel after 1");
    EXPECT_TRUE(UnansweredOf([&] { runtime.DoEvents(); }).contains("run.responses:1"));
}

TEST_F(AnswersFixture, PathStepsOperateTheDialogUntilItHides) {
    // The first path is refused, the box step answers the refusal, and the last path closes the
    // dialog. The dialog is operated twice, and three steps are used.
    Respond("path first \"bad\" Continue\n"
            "box OK text \"Not a valid path.*bad\"\n"
            "path first \"C:\\VOKANDW\\\" Continue\n");
    FakeDialog dialog("PathDlg", answers, dos, runtime);
    answers.ShowModal(dialog);
    ASSERT_EQ(dialog.operated.size(), 2u);
    EXPECT_EQ(*dialog.operated[1].first, "C:\\VOKANDW\\");
    EXPECT_FALSE(dialog.StillShown());
    EXPECT_EQ(answers.StepsLeft(), 0);
    EXPECT_EQ(LogLines().size(), 1); // the refusal box; the dialog logs its own buttons
}

TEST_F(AnswersFixture, ChooseStepsOperateTheChooseFilesDialog) {
    Respond("choose 0 2 OK");
    FakeDialog dialog("StpChooF", answers, dos, runtime);
    answers.ShowModal(dialog);
    ASSERT_EQ(dialog.operated.size(), 1u);
    // The numbers arrive as the zero-based lines to click, in the order written.
    EXPECT_EQ(dialog.operated[0].lines, (std::vector<int>{0, 2}));
}

struct DialogMismatchCase {
    const char* name;
    // Picks the FakeDialog's step kind and its description: PathDlg wants path steps, StpChooF
    // choose steps, and another name gets neither.
    const char* form;
    const char* responses;
    const char* messagePart;
};

void PrintTo(const DialogMismatchCase& c, std::ostream* os) {
    *os << c.name;
}

class AnswersDialogMismatch : public AnswersFixture,
                              public ::testing::WithParamInterface<DialogMismatchCase> {};

TEST_P(AnswersDialogMismatch, TheDialogIsUnanswered) {
    Respond(QString::fromUtf8(GetParam().responses));
    FakeDialog dialog(GetParam().form, answers, dos, runtime);
    const QString message = UnansweredOf([&] { answers.ShowModal(dialog); });
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().messagePart)))
        << message.toStdString();
}

// In RefusedAndNoStepForTheBox the path step is accepted as such, and what stays unanswered is the
// refusal box it causes. RefusedTwice gets one round further: the single box step serves the first
// refusal and none is left for the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswersDialogMismatch,
    ::testing::Values(
        DialogMismatchCase{"BoxForPath", "PathDlg", "box OK",
                           "a box step (box OK) does not answer the path dialog"},
        DialogMismatchCase{"ChooseForPath", "PathDlg", "choose OK", "a choose step"},
        DialogMismatchCase{"PathForChoose", "StpChooF", "path Exit",
                           "does not answer the Choose Files dialog"},
        DialogMismatchCase{"NoStepLeft", "PathDlg", "", "no step left for the path dialog"},
        DialogMismatchCase{"RefusedAndNoStepForTheBox", "PathDlg", "path first \"bad\" Continue",
                           "no step left for the message box"},
        DialogMismatchCase{"RefusedTwice", "PathDlg",
                           "path first \"bad\" Continue\nbox OK\npath first \"bad\" Continue",
                           "no step left for the message box"},
        DialogMismatchCase{"UnknownForm", "Other", "path Continue",
                           "does not answer the Other dialog"}),
    [](const ::testing::TestParamInfo<DialogMismatchCase>& info) { return info.param.name; });

struct UnattendedCase {
    const char* name;
    Buttons buttons;
    std::optional<Answer> unattended; // the box's own unattended answer
    // The answer expected in the end, which differs from the box's own one when that button is not
    // on the box.
    Answer answer;
};

void PrintTo(const UnattendedCase& c, std::ostream* os) {
    *os << c.name;
}

class AnswersUnattended : public AnswersFixture,
                          public ::testing::WithParamInterface<UnattendedCase> {};

TEST_P(AnswersUnattended, TakesTheFirstButtonExceptWhereAnAnswerIsSet) {
    answers.UseUnattended();
    // A box's own answer is taken only if the box has that button: Yes on an OKCancel box falls
    // back to the first button, OK, while Cancel is accepted.
    EXPECT_EQ(answers.MessageBox("text", GetParam().buttons, Icon::None, "T", QString(),
                                 GetParam().unattended),
              GetParam().answer);
    ASSERT_EQ(LogLines().size(), 1);
    // The answer is the last field of the record, so comparing the end of the line is enough.
    EXPECT_TRUE(LogLines()[0].endsWith(
        QStringLiteral("\"answer\":\"%1\"}").arg(forms::AnswerName(GetParam().answer))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswersUnattended,
    ::testing::Values(
        UnattendedCase{"OK", Buttons::OK, {}, Answer::OK},
        UnattendedCase{"OKCancel", Buttons::OKCancel, {}, Answer::OK},
        UnattendedCase{"YesNo", Buttons::YesNo, {}, Answer::Yes},
        UnattendedCase{"RetryCancel", Buttons::RetryCancel, {}, Answer::Retry},
        UnattendedCase{"AbortRetryIgnore", Buttons::AbortRetryIgnore, {}, Answer::Abort},
        UnattendedCase{"NextDisk", Buttons::OKCancel, Answer::Cancel, Answer::Cancel},
        UnattendedCase{"SetAnswerNotOffered", Buttons::OKCancel, Answer::Yes, Answer::OK}),
    [](const ::testing::TestParamInfo<UnattendedCase>& info) { return info.param.name; });

TEST_F(AnswersFixture, UnattendedBoxesNamedWithoutAnAnswerOfTheirOwnTakeTheFirstButton) {
    answers.UseUnattended();
    // An id alone changes nothing; what turns a box away from its first button is an answer passed
    // with the call.
    EXPECT_EQ(Box("text", Buttons::OKCancel, "T", "FreeSpace"), Answer::OK);
}

TEST_F(AnswersFixture, UnattendedDialogsTakeTheirDefaultOnce) {
    answers.UseUnattended();
    FakeDialog dialog("StpChooF", answers, dos, runtime);
    answers.ShowModal(dialog);
    // Counts the calls, so applying the default again to a dialog that has already closed would
    // show up.
    EXPECT_EQ(dialog.defaults, 1);
    EXPECT_FALSE(dialog.StillShown());
}

// Defaults do not change from one try to the next, so a dialog they leave open is reported after a
// single attempt instead of being operated without end.
TEST_F(AnswersFixture, UnattendedDefaultsThatLeaveThePathDialogOpenAreUnanswered) {
    answers.UseUnattended();
    FakeDialog dialog("PathDlg", answers, dos, runtime);
    dialog.defaultCloses = false;
    EXPECT_EQ(
        UnansweredOf([&] { answers.ShowModal(dialog); }),
        "the unattended defaults do not answer the path dialog \"VokandConsultation  Setup\"");
    EXPECT_EQ(dialog.defaults, 1);
}

} // namespace
