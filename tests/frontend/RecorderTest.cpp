// SPDX-License-Identifier: GPL-3.0-or-later
// --record: the step written for each answer a person gives reads back as a
// response step that gives the same answer; the Cancel question becomes a
// cancel step at the pump it came in. And the log's own safeguards: its first
// line, standard output, a write that fails.
#include "frontend/Recorder.h"
#include "frontend/NotInstalled.h"
#include "frontend/RunReport.h"
#include "log/InstallLog.h"
#include "platform/answers/Answers.h"
#include "platform/dos/Dos.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using answers::Step;
using frontend::Recorder;
using namespace installlog;

namespace {

// The line feed comes first and the carriage return second, the reverse of the usual DOS order, so
// the pair must survive recording exactly in this order.
const QString LineBreak = QString(QChar(10)) + QChar(13);

// The icon and the buttons are fixed, so the cases differ only in the title, the text and the
// answer.
BoxEvent Box(const QString& title, const QString& text, const QString& answer) {
    return {title, text, "none", "YesNo", answer};
}

// Presses the button of that text on the modal box once it shows, as a person.
void PressWhenShown(const QString& text) {
    // The caller blocks inside the modal box, so the press has to come from a timer that the box's
    // own event loop runs. The timer has no parent and outlives this function; it deletes itself
    // once the button is found.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text] {
        QWidget* box = QApplication::activeModalWidget();
        // Until the box is up there is nothing to press; returning leaves the timer running and
        // the next tick looks again.
        if (!box || !box->isVisible())
            return;
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            // Button texts can carry an ampersand that marks the shortcut key, so "&No" has to
            // match "No".
            if (QString(button->text()).remove('&') == text) {
                // The timer is stopped before the click, so no further tick can press a button on
                // a later box. deleteLater is needed because this code runs inside the timer's own
                // signal.
                timer->stop();
                timer->deleteLater();
                button->click();
                // The click may close the box and destroy its buttons, so the loop must not go on
                // through the list.
                return;
            }
        }
    });
    timer->start(5);
}

Step ReadBack(const QString& line) {
    const std::vector<Step> steps = answers::ParseResponses(line, "/m");
    EXPECT_EQ(steps.size(), 1u) << line.toStdString();
    // An empty result has already been reported above; a default step lets the caller go on
    // without calling front() on an empty vector.
    return steps.empty() ? Step{} : steps.front();
}

struct BoxText {
    const char* name;
    QString title, text;
};

void PrintTo(const BoxText& c, std::ostream* os) {
    *os << c.name;
}

class RecordedBox : public ::testing::TestWithParam<BoxText> {};

// The recorded step checks the box it answered, whatever its text holds, and
// answers it as the person did.
TEST_P(RecordedBox, ReadsBackAsAStepThatAnswersTheBox) {
    // The event is built with the answer "No", and the replay below must return that same answer.
    const QString line = Recorder::StepOf(Box(GetParam().title, GetParam().text, "No"));
    const Step step = ReadBack(line);
    EXPECT_EQ(step.kind, Step::Kind::Box);
    // Both optionals are read below or needed for the match, so the test stops here if either is
    // absent. The text is not compared directly: the box answered below shows that it matches.
    ASSERT_TRUE(step.title && step.text) << line.toStdString();
    EXPECT_EQ(*step.title, GetParam().title);
    // These three are declared before answers, which is built from them, so they are destroyed
    // after it.
    dos::Dos dos;
    forms::Runtime runtime(QString(), "A:\\");
    installlog::InstallLog log;
    answers::Answers answers(runtime, log, dos);
    answers.UseResponses({step});
    try {
        EXPECT_EQ(answers.MessageBox(GetParam().text, forms::Buttons::YesNo, forms::Icon::None,
                                     GetParam().title),
                  forms::Answer::No);
    } catch (const answers::Unanswered& u) {
        // The exception is caught here so that the failure shows the recorded line next to the
        // reason.
        ADD_FAILURE() << line.toStdString() << ": " << u.message.toStdString();
    }
    // A box of another text is not answered by it.
    answers.UseResponses({step});
    // The step was loaded afresh just before, so the exception comes from the changed text and not
    // from a step already used up. One added character in front is enough to make the box a
    // different one.
    EXPECT_THROW(answers.MessageBox("!" + GetParam().text, forms::Buttons::YesNo, forms::Icon::None,
                                    GetParam().title),
                 answers::Unanswered);
}

// The texts hold characters that a line format could misread: quotes, a backslash right before a
// quote, a hash sign, wildcards, a tab and line breaks. The emoji takes two UTF-16 units in a
// QString, so it also shows that such pairs are not torn apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedBox,
    ::testing::Values(BoxText{"Plain", "VokSetup", "Cancel Setup ?"},
                      BoxText{"LineBreaks", "VokSetup",
                              "Insert Next Disk " + LineBreak + " Press OK  when ready " +
                                  LineBreak},
                      BoxText{"QuotesAndBackslashes", "Setup \"Kit\"", "You passed,  \"C:\\\""},
                      BoxText{"HashAndStars", "VokSetup", "# not a comment * ? **"},
                      BoxText{"Tab", "VokSetup", "a\tb"},
                      BoxText{"NonAscii", "Größe", "Laufwerk Ä: € 😀"}),
    [](const ::testing::TestParamInfo<BoxText>& info) { return info.param.name; });

TEST(Recorder, PathStepsTypeBothRowsOrOnlyTheShownOne) {
    const Step both = ReadBack(Recorder::StepOf(
        PathDialogEvent{"VokandConsultation  Setup", "C:\\MY \"PROGS\"", "D:\\KD\\", "Continue"}));
    EXPECT_EQ(both.kind, Step::Kind::Path);
    EXPECT_EQ(*both.first, "C:\\MY \"PROGS\"");
    // The value ends in a backslash, which must come back as part of the path and not change how
    // the rest of the line is read.
    EXPECT_EQ(*both.second, "D:\\KD\\");
    EXPECT_EQ(both.button, "Continue");
    const Step hidden = ReadBack(
        Recorder::StepOf(PathDialogEvent{"VokandConsultation  Setup", "", std::nullopt, "Exit"}));
    // An empty row and a hidden row are kept apart: the first was shown and left empty, so it
    // reads back as an empty string, while the second has no value at all.
    EXPECT_EQ(*hidden.first, "");
    EXPECT_FALSE(hidden.second);
    EXPECT_EQ(hidden.button, "Exit");
}

// Every line starts out chosen: the step clicks the ones the person unmarked.
TEST(Recorder, ChooseStepsClickTheUnmarkedLines) {
    const ChooseDialogEvent event{{"  X  MERCEDES-BENZ", "     VOLVO", "  X  SCANIA", "     MAN"},
                                  "Cancel"};
    // Lines are counted from 1, not 0. The ones with an X stand first and third, which gives "1
    // 3", and the button's text closes the step.
    EXPECT_EQ(Recorder::StepOf(event), "choose 1 3 Cancel");
    const Step step = ReadBack(Recorder::StepOf(event));
    EXPECT_EQ(step.lines, (std::vector<int>{1, 3}));
    EXPECT_EQ(step.button, "Cancel");
}

// An empty string is how StepOf says that an event holds no answer to record.
TEST(Recorder, OtherEventsGiveNoStep) {
    EXPECT_EQ(Recorder::StepOf(FileEvent{"copy", "C:\\X"}), "");
    EXPECT_EQ(Recorder::StepOf(EndEvent{0}), "");
    EXPECT_EQ(Recorder::StepOf(DdeEvent{DdeRequest::ShowGroup("groupname", " 1"), "ok"}), "");
}

// A person's answer to the Cancel question: a cancel step at the pump during
// which the question came, then the box step.
TEST(Recorder, TheCancelQuestionIsRecordedAtItsPump) {
    QTemporaryDir dir;
    dos::Dos dos;
    forms::Runtime runtime(QString(), "A:\\");
    installlog::InstallLog log;
    answers::Answers answers(runtime, log, dos);
    Recorder recorder;
    QString error;
    ASSERT_TRUE(recorder.Open(dir.filePath("r.responses"), "# header\n", &error));
    // The recorder gets its facts from two sides: the box and its answer through the log it
    // watches, and the pump number through the callback below. Both must be connected before the
    // question is asked.
    recorder.Watch(log);
    answers.OnCancelAsked([&recorder](int pump) { recorder.CancelPressed(pump); });
    answers.UsePerson();
    // Three pumps have passed when the question comes, so it belongs to the fourth, and the file
    // says "cancel after 4".
    for (int i = 0; i < 3; ++i)
        answers.EventPumped(QString());
    // This must come before MessageBox, which does not return until the box is answered.
    PressWhenShown("No");
    // The title passed is empty, yet the recorded step carries the title "VokSetup".
    answers.MessageBox("Cancel Setup ?", forms::Buttons::YesNo, forms::Icon::None, QString(),
                       answers::CancelQuestionId);
    QFile f(dir.filePath("r.responses"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The recorder still has the file open here, so each step must reach the disk as soon as it is
    // written. The cancel step stands before the box step, as the replay needs it.
    EXPECT_EQ(f.readAll(), "# header\ncancel after 4\n"
                           "box No title \"VokSetup\" text \"Cancel Setup ?\"\n");
}

TEST(InstallLogOutputs, TheFirstLineNamesTheVersion) {
    QTemporaryDir dir;
    installlog::InstallLog log;
    ASSERT_TRUE(log.Open(dir.filePath("run.log")));
    ASSERT_TRUE(log.Start("1.2.3"));
    log.End(0);
    QFile f(dir.filePath("run.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The log is still open while the file is read, so its lines must not wait in a buffer.
    EXPECT_EQ(f.readAll(), "{\"event\":\"start\",\"version\":\"1.2.3\"}\n"
                           "{\"event\":\"end\",\"code\":0}\n");
}

TEST(InstallLogOutputs, AFullDeviceIsKnownAtTheFirstLineAndSaidOnce) {
    installlog::InstallLog log;
    QString error;
    // On Linux /dev/full opens normally and then fails each write for lack of space, so Open
    // succeeds and the first line is what meets the error.
    ASSERT_TRUE(log.Open("/dev/full", &error)) << error.toStdString();
    EXPECT_FALSE(log.Start("1", &error));
    EXPECT_EQ(error, "No space left on device");
    EXPECT_TRUE(log.WriteFailed());
    int said = 0;
    // The handler is set after Start has already returned the failure, so the two End calls must
    // leave the count at 0.
    log.OnWriteFailure([&said](const QString&) { ++said; });
    log.End(0);
    log.End(0);
    EXPECT_EQ(said, 0) << "a failure already known is not said again";

    // This log skips Start, so its first failing write is the one in End. The handler is called
    // then with the reason, and the second End adds nothing: the count goes from 0 to 1.
    installlog::InstallLog later;
    ASSERT_TRUE(later.Open("/dev/full"));
    QString reason;
    later.OnWriteFailure([&](const QString& r) {
        ++said;
        reason = r;
    });
    later.End(0);
    later.End(0);
    EXPECT_EQ(said, 1);
    EXPECT_EQ(reason, "No space left on device");
}

TEST(InstallLogOutputs, OpenSaysWhyItCannot) {
    QTemporaryDir dir;
    installlog::InstallLog log;
    QString error;
    // The folders "no/such" do not exist and Open does not create them; the system's own reason is
    // passed on.
    EXPECT_FALSE(log.Open(dir.filePath("no/such/run.log"), &error));
    EXPECT_TRUE(error.contains("No such file or directory")) << error.toStdString();
}

TEST(InstallLogOutputs, WatchersSeeEveryEventAlsoWithoutAFile) {
    installlog::InstallLog log;
    std::vector<LogEvent> seen;
    // The log is never opened here, and the events still arrive. They are copied, so they can be
    // checked after the calls have returned.
    log.Watch([&seen](const LogEvent& e) { seen.push_back(e); });
    log.File("copy", "C:\\A", "D:\\A");
    log.End(2);
    ASSERT_EQ(seen.size(), 2u);
    // An event is a variant; get_if gives null for another type, and the ASSERT stops before the
    // pointer is used.
    const auto* file = std::get_if<FileEvent>(&seen[0]);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->op, "copy");
    EXPECT_EQ(file->path, "C:\\A");
    // File takes the target before the source, so the third argument is the one that lands in
    // from.
    EXPECT_EQ(file->from, "D:\\A");
    ASSERT_TRUE(std::holds_alternative<EndEvent>(seen[1]));
    EXPECT_EQ(std::get<EndEvent>(seen[1]).code, 2);
}

// The summary's counts and the group's fate come from the events.
TEST(RunReport, TheSummaryCountsWhatTheLogRecords) {
    installlog::InstallLog log;
    frontend::RunReport report(stderr);
    report.Watch(log);
    testing::internal::CaptureStderr();
    log.File("copy", "C:\\V\\A.EXE", "D:\\A.EXE");
    log.File("copy", "C:\\V\\B.EXE", "D:\\B.EXE", 61);
    log.File("unpack", "C:\\V\\X.DAT", "C:\\V\\C-X.CHC");
    log.File("unpack", "C:\\V\\C-Y.CHC", QString(), 0, "cannot open archive: Not a zip archive");
    log.Add(DdeEvent{DdeRequest::CreateGroup("VokandWIN", "VokandW.GRP"), "ok"});
    log.Add(DdeEvent{DdeRequest::AddItem("C:\\V\\A.EXE", "VokandWIN"), "ok"});
    log.Add(DdeEvent{DdeRequest::AddItem("C:\\V\\B.EXE", "HobelWIN"), "refused"});
    log.Add(DdeEvent{DdeRequest::ShowGroup("groupname", " 1"), "refused"});
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines, "voksetup: copy C:\\V\\B.EXE from D:\\B.EXE failed: error 61 (Disk full)\n"
                     "voksetup: unpack C:\\V\\C-Y.CHC failed: cannot open archive: Not a zip "
                     "archive\n"
                     "voksetup: Program Manager request [AddItem(C:\\V\\B.EXE,HobelWIN,,,)]: the "
                     "Program Manager refused it\n");
    EXPECT_EQ(report.SummaryLine({"/p", "C:\\V\\", "/p/drive_c/V", "C:\\V\\KD\\", ""}, 6),
              "prefix /p; programs C:\\V\\ (/p/drive_c/V); chassis data C:\\V\\KD\\; 1 file "
              "copied, 1 unpacked, 2 not installed; Program Manager group \"VokandWIN\" created "
              "with 1 item; exit code 6: the run ended, but files were not installed");
}

// A run that ended with files not installed went through to its end: a
// medium without programs asked for no group.
TEST(RunReport, ARunWithFilesNotInstalledEndedWithoutAGroupAskedFor) {
    installlog::InstallLog log;
    frontend::RunReport report(stderr);
    report.Watch(log);
    testing::internal::CaptureStderr();
    log.File("copy", "C:\\V\\B.EXE", "D:\\B.EXE", 61);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.SummaryLine({"/p", "C:\\V\\", "", "C:\\V\\", ""}, 6),
              "prefix /p; programs C:\\V\\; chassis data C:\\V\\; 0 files copied, 0 unpacked, "
              "1 not installed; no Program Manager group asked for; exit code 6: the run ended, "
              "but files were not installed");
}

// The install asks to replace each item before it adds it; Program Manager
// refuses where there is none yet, as every first install meets. That refusal
// is expected and not said; any other failure of the same request is.
TEST(RunReport, AnExpectedRefusalIsNotSaid) {
    installlog::InstallLog log;
    frontend::RunReport report(stderr);
    report.Watch(log);
    testing::internal::CaptureStderr();
    log.Add(DdeEvent{DdeRequest::CreateGroup("VokandWIN", "VokandW.GRP"), "ok"});
    log.Add(DdeEvent{DdeRequest::ReplaceItem("VokandWIN"), "refused"});
    log.Add(DdeEvent{DdeRequest::AddItem("C:\\V\\A.EXE", "VokandWIN"), "ok"});
    log.Add(DdeEvent{DdeRequest::ShowGroup("VokandWIN", " 1"), "ok"});
    // No group of this name was created here and the refusal is still silent, so the rule does not
    // depend on the group. The next event differs only in its result, "timeout", and is the one
    // that gives a line.
    log.Add(DdeEvent{DdeRequest::ReplaceItem("HobelWIN"), "refused"});
    log.Add(DdeEvent{DdeRequest::ReplaceItem("HobelWIN"), "timeout"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "voksetup: Program Manager request [ReplaceItem(HobelWIN)]: the Program Manager did "
              "not answer in time\n");
}

} // namespace

namespace {

// A copy that failed and succeeded on a later pass of the same run (the same
// disk offered again) counts as installed; one that failed on both counts
// once, whatever the case of its path.
TEST(NotInstalledFiles, ALaterCopyOrUnpackOfThePathDropsIt) {
    installlog::InstallLog log;
    frontend::NotInstalledFiles notInstalled;
    frontend::RunReport report(stderr);
    notInstalled.Watch(log);
    report.Watch(log);
    testing::internal::CaptureStderr();
    log.File("copy", "C:\\V\\A.EXE", "A:\\A.EXE", 61);
    log.File("copy", "C:\\V\\B.EXE", "A:\\B.EXE", 61);
    log.File("unpack", "C:\\V\\C-Y.CHC", QString(), 0, "cannot open archive: Not a zip archive");
    log.File("copy", "C:\\V\\A.EXE", "A:\\A.EXE");
    log.File("copy", "C:\\V\\b.exe", "A:\\B.EXE", 61);
    log.File("unpack", "C:\\V\\C-Y.CHC", QString());
    log.File("delete", "C:\\V\\B.EXE", QString(), 70);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(notInstalled.paths(), QStringList{"C:\\V\\B.EXE"});
    EXPECT_EQ(notInstalled.FinalCode(0), 6);
    EXPECT_EQ(notInstalled.Line(), "the run ended, but 1 file was not installed: C:\\V\\B.EXE");
    EXPECT_TRUE(
        report.SummaryLine({"/p", "C:\\V\\", "", "C:\\V\\", ""}, 6).contains(", 1 not installed;"));
    log.File("copy", "C:\\V\\B.EXE", "A:\\B.EXE");
    EXPECT_FALSE(notInstalled.any());
    EXPECT_EQ(notInstalled.FinalCode(0), 0);
}

} // namespace
