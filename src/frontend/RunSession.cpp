// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/RunSession.h"

#include "frontend/Display.h"
#include "frontend/ExitCodes.h"
#include "install/InstallSequence.h"
#include "platform/dos/WinePrefix.h"
#include "platform/forms/Controls.h"
#include "platform/forms/FamilyIcon.h"
#include "platform/forms/Runtime.h"
#include "setup/SetupState.h"
#include "uninstall/ManifestRecorder.h"
#include "uninstall/Temporaries.h"
#include "uninstall/Uninstall.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

namespace frontend {

namespace {

void PrintLine(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void Complain(const QString& text) {
    PrintLine(stderr, "voksetup: " + text);
}

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QString PrefixFolder(const RunOptions& options) {
    return options.prefix.value_or(DefaultPrefix());
}

// A prefix of the installer's own, made by this run (its folder holds no more
// than the run's lock yet): where Wine is installed it sets the prefix up
// first, so that the first program started in it starts at once.
void MakeOwnPrefixReady(const RunOptions& options, bool madeByThisRun) {
    const QString prefix = PrefixFolder(options);
    if (options.prefix || !qEnvironmentVariableIsEmpty("WINEPREFIX") || !madeByThisRun)
        return;
    const QString wineBoot = dos::WineBootProgram();
    if (wineBoot.isEmpty())
        return;
    if (!options.quiet)
        Complain("setting up the Wine prefix " + prefix + " (wineboot)");
    dos::SetUpWinePrefix(wineBoot, prefix);
}

// The first disk image given to --drive or --next-disk that cannot be opened,
// with the reason (naming it); empty when all of them open. Checked before
// anything is written, so that a bad image ends the run untouched.
QString ImageThatCannotBeOpened(const RunOptions& options) {
    std::vector<DriveOption> given = options.drives;
    given.insert(given.end(), options.nextDisks.begin(), options.nextDisks.end());
    for (const DriveOption& drive : given) {
        QString why;
        if (dos::Dos::IsImageFile(drive.hostFolder) &&
            !dos::Dos::CheckImage(drive.hostFolder, options.oemCodePage, &why))
            return why;
    }
    return QString();
}

void SetUpDrives(dos::Dos& dos, const RunOptions& options, bool prefixMadeByThisRun) {
    MakeOwnPrefixReady(options, prefixMadeByThisRun);
    // What the installer starts or asks for runs in the same prefix.
    qputenv("WINEPREFIX", QFile::encodeName(PrefixFolder(options)));
    dos.MapPrefixDrives(PrefixFolder(options));
    dos.SetOemCodePage(options.oemCodePage);
    for (const DriveOption& drive : options.drives)
        dos.MapDrive(drive.letter, drive.hostFolder);
    for (const DriveOption& disk : options.nextDisks)
        dos.AddNextDisk(disk.letter, disk.hostFolder);
    dos.SetCodePage(options.codePage);
    dos.SetWindowsDirectory(options.windowsDir.value_or("C:\\windows"));
    if (options.windowsMajor)
        dos.SetWindowsVersion(*options.windowsMajor, *options.windowsMinor);
}

// The current drive and directory at start: the option, else the host's.
void SetUpCurrentDirectory(dos::Dos& dos, const RunOptions& options) {
    const QString cwd = options.cwd.value_or(dos.DosPathOfHost(QDir::currentPath()));
    if (cwd.isEmpty())
        return;
    try {
        dos.ChDrive(cwd);
        dos.ChDir(cwd);
    } catch (const dos::DosError& e) {
        Complain("the start directory " + cwd + " is not usable: " + e.message());
    }
}

// The folders a package installs programs into. The installer found there was
// installed by a package, and its folder is no medium.
bool IsSystemProgramFolder(const QString& hostFolder) {
    const QString folder = QFileInfo(hostFolder).canonicalFilePath();
    for (const char* system : {"/usr/bin", "/bin", "/usr/local/bin", "/usr/sbin", "/sbin",
                               "/usr/local/sbin", "/usr/games", "/usr/local/games"})
        if (!folder.isEmpty() &&
            folder == QFileInfo(QString::fromLatin1(system)).canonicalFilePath())
            return true;
    return false;
}

// The installer's own folder, which an empty command line installs from: the
// option, else the program's folder; for an installed package, the first
// floppy drive, where the family's media are.
QString ProgramFolder(const dos::Dos& dos, const RunOptions& options) {
    if (options.programDir)
        return *options.programDir;
    const QString own = QCoreApplication::applicationDirPath();
    if (IsSystemProgramFolder(own))
        return QStringLiteral("A:\\");
    return dos.DosPathOfHost(own);
}

void UseAnswers(answers::Answers& answers, const RunOptions& options,
                std::vector<answers::Step> steps) {
    if (options.responsesFile)
        answers.UseResponses(std::move(steps), *options.responsesFile);
    else if (options.unattended)
        answers.UseUnattended();
    else
        answers.UsePerson();
}

QString RecordHeader(const RunOptions& options) {
    return "# Recorded by " + VersionText() + " on " +
           QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm") +
           " UTC: the answers a person gave.\n"
           "# Replay it on the same media with --responses THIS-FILE and the same options;\n"
           "# the command line was: " +
           (options.commandLine.isEmpty() ? QString("(empty)") : options.commandLine) + "\n";
}

// libzip turns every member's DOS date into local time with mktime; with TZ unset
// glibc checks /etc/localtime on each call. Naming the same zone file once, before
// any thread starts, keeps the local time as it is and spares a stat per member.
void NameLocalZoneFile() {
    if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo("/etc/localtime").isReadable())
        qputenv("TZ", ":/etc/localtime");
}

// Messages Qt prints at start that tell a user nothing: a runtime folder it
// makes up itself, and a window-size hint the offscreen platform cannot take.
void DropMeaninglessQtWarnings() {
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message.contains("XDG_RUNTIME_DIR") || message.contains("propagateSizeHints"))
                return;
            if (previous)
                previous(type, context, message);
        });
}

// A build with a sanitizer ends the ordinary way: its checks at the end (the
// leak check) run from there.
constexpr bool TearDownAtTheEnd() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Nobody to see the windows: a run with its own answers draws offscreen.
void ChooseOffscreenWithoutDisplay() {
    if (!DisplayAvailable())
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

RunSession::RunSession(const RunOptions& options, std::vector<answers::Step> steps)
    : options_(options), steps_(std::move(steps)), prefix_(PrefixFolder(options)),
      reporting_(options.NoPerson() && !options.quiet) {}

int RunSession::Run() {
    // Nothing is opened for writing before the prefix is known to be the
    // user's and free: a log inside another user's prefix may be a link of
    // theirs, and the log of a run kept out may be the running one's. A disk
    // image that cannot be read ends the run before anything at all is made.
    if (const QString why = ImageThatCannotBeOpened(options_); !why.isEmpty()) {
        Complain("the disk image cannot be read: " + why);
        return ExitBadOptions;
    }
    if (const int refused = TakePrefix())
        return refused;
    if (!OpenOutputs()) {
        GiveBackAMadePrefix();
        return ExitBadOptions;
    }
    log_.SetTrace(options_.trace);
    if (reporting_) {
        QHash<QString, QString> given;
        for (const DriveOption& drive : options_.drives)
            given[drive.hostFolder] = drive.given;
        report_.NameGivenFolders(given);
        report_.Watch(log_);
    } else if (!options_.quiet) {
        report_.WatchLeftOut(log_);
    }
    notInstalled_.Watch(log_);
    // A disk image holds no links, pipes or host names: what its listing
    // leaves out is damage (a name no DOS disk holds, a folder that holds
    // itself), and the run does not end as if all was installed.
    notInstalled_.CountLeftOutOn(
        [this](const QString& path) { return !path.isEmpty() && dos_.IsImageDrive(path.at(0)); });
    // A log line that cannot be written ends a running install at once.
    log_.OnWriteFailure([this](const QString& reason) {
        logFailure_ = reason;
        stoppedTheRun_ = running_;
    });
    try {
        SetUpDrives(dos_, options_, prefixMadeByThisRun_);
    } catch (const dos::DosError& e) {
        return EndBeforeTheInstall("The drives cannot be set up: " + e.message());
    }
    SetUpCurrentDirectory(dos_, options_);
    if (options_.uninstall || options_.verify)
        return UninstallOrVerify();
    return Install();
}

// Opens the log and the record; false (exit code 3) when either cannot be
// written, said on standard error. Only the prefix's lock has been taken then.
bool RunSession::OpenOutputs() {
    QString error;
    if (options_.logFile &&
        (!log_.Open(*options_.logFile, &error) || !log_.Start(VersionNumber(), &error))) {
        Complain("the install log " + *options_.logFile + " cannot be written: " + error);
        return false;
    }
    if (options_.recordFile &&
        !recorder_.Open(*options_.recordFile, RecordHeader(options_), &error)) {
        Complain("the record " + *options_.recordFile + " cannot be written: " + error);
        return false;
    }
    return true;
}

// In the words of a second run's refusal: "another VokSetup run is <this> PREFIX".
QString RunSession::WhatTheRunDoes() const {
    if (options_.uninstall)
        return QStringLiteral("uninstalling from");
    if (options_.verify)
        return QStringLiteral("verifying");
    return QStringLiteral("installing into");
}

// The prefix must be a folder of the user's (made where it is missing), and no
// other run may be using it; the lock is held until the session ends. Nothing
// else is touched before: 0, or the code to end with.
int RunSession::TakePrefix() {
    prefixMadeByThisRun_ = !QFileInfo::exists(prefix_);
    for (QString folder = QDir::cleanPath(QDir(prefix_).absolutePath()); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).path())
        firstFolderMade_ = folder;
    const prefix::PrefixCheck check = prefix::CheckPrefix(prefix_);
    if (!check.usable()) {
        Refuse(check.message);
        return ExitBadOptions;
    }
    prefixLock_ = prefix::PrefixLock::Take(prefix_, WhatTheRunDoes());
    if (prefixLock_.held())
        return 0;
    Refuse(prefixLock_.message());
    return prefixLock_.busy() ? ExitPrefixInUse : ExitBadOptions;
}

// A run that ends before it starts leaves no prefix it made: the lock goes
// with its folder, then each folder the check made while it is empty.
void RunSession::GiveBackAMadePrefix() {
    prefixLock_.Release();
    if (firstFolderMade_.isEmpty())
        return;
    for (QString folder = QDir::cleanPath(QDir(prefix_).absolutePath());
         folder.startsWith(firstFolderMade_) && QDir().rmdir(folder);
         folder = QFileInfo(folder).path())
        if (folder == firstFolderMade_)
            break;
}

// Said on standard error, and shown in a box where a person is at the screen.
void RunSession::Refuse(const QString& text) const {
    Complain(text);
    // --verify needs no display and asks nobody.
    if (options_.NoPerson() || options_.verify)
        return;
    forms::Runtime boxes(options_.commandLine, QString());
    boxes.ShowMessageBox(text, forms::Buttons::OK, forms::Icon::Critical, QString());
}

// A failure before the install starts: said, shown to a person, logged as
// that box, and the run ends with exit code 5.
int RunSession::EndBeforeTheInstall(const QString& failure) {
    forms::Runtime boxes(options_.commandLine, QString());
    Complain(failure);
    forms::Runtime* person = options_.NoPerson() ? nullptr : &boxes;
    answers::ShowAndLogFailure(person, log_, failure);
    return Finish(ExitFailure, {prefix_}, person);
}

int RunSession::Install() {
    forms::Runtime runtime(options_.commandLine, ProgramFolder(dos_, options_));
    answers::Answers answers(runtime, log_, dos_);
    UseAnswers(answers, options_, std::move(steps_));
    if (options_.recordFile) {
        recorder_.Watch(log_);
        answers.OnCancelAsked([this](int pump) { recorder_.CancelPressed(pump); });
    }
    log_.OnWriteFailure([this, &runtime](const QString& reason) {
        logFailure_ = reason;
        stoppedTheRun_ = running_;
        if (running_)
            runtime.End(ExitFailure);
    });
    SetupState state(Platform{dos_, runtime, answers, log_});
    // The manifest of the program directory, kept as the install goes, each
    // record before the write it names; a write it cannot record first ends
    // the run.
    manifest::ManifestRecorder manifest(
        dos_, prefix_, [&state] { return state.DestPath; },
        [&state] {
            return QStringList{state.DestPath, state.ChassisDataPath};
        });
    manifest.OnStop([&runtime](int code) { runtime.End(code); });
    manifest.Start();
    manifest_ = &manifest;
    log_.Watch([this](const installlog::LogEvent& event) {
        if (manifest_)
            manifest_->Event(event);
    });
    log_.WatchRequests([this](const installlog::DdeRequest& request) {
        if (manifest_)
            manifest_->Requesting(request);
    });
    running_ = true;
    const RunEnd end = RunInstallToTheEnd(state);
    running_ = false;
    manifest.Finish();
    manifest_ = nullptr;
    if (!end.complaint.isEmpty())
        Complain(end.complaint);
    int code = ExitCodeOf(end);
    if (!manifest.Failure().isEmpty()) {
        Complain(manifest.Failure());
        if (code == ExitNormal || code == ExitNotAllInstalled)
            code = manifest.FailureCode();
    }
    const bool person = answers.GetMode() == answers::Answers::Mode::Person;
    return Finish(code, PlaceOf(state), person ? &runtime : nullptr);
}

namespace {

// What the uninstall's exit codes mean in its summary line.
QString UninstallMeaning(int code) {
    if (code == ExitNotAllInstalled)
        return "not everything could be removed (named above); the manifest stays, run it "
               "again once that is mended";
    return ExitCodeMeaning(code);
}

} // namespace

int RunSession::UninstallOrVerify() {
    forms::Runtime runtime(options_.commandLine, ProgramFolder(dos_, options_));
    answers::Answers answers(runtime, log_, dos_);
    UseAnswers(answers, options_, std::move(steps_));
    if (options_.recordFile)
        recorder_.Watch(log_);
    manifest::UninstallRun run{dos_, answers, log_, prefix_, [&runtime] { runtime.DoEvents(); }};
    const InstallPlace place{prefix_, {}, {}, {}, {}};
    // A manifest that a killed run was writing whole beside its name is that
    // run's leftover (the lock keeps every other run out); --verify changes nothing.
    if (options_.uninstall)
        manifest::SweepTemporaries(prefix_, {});
    QString message;
    if (!manifest::ChooseManifest(run, options_.commandLine, message) ||
        !manifest::MapRecordedDrives(run, message)) {
        Refuse(message); // shown in a box too where a person is at the screen
        return Finish(ExitBadOptions, place, nullptr);
    }
    for (const QString& damaged : manifest::DamagedLines(run))
        Complain(damaged);
    if (options_.verify)
        return Verify(run, place);
    const bool person = answers.GetMode() == answers::Answers::Mode::Person;
    int code = ExitNormal;
    try {
        if (!manifest::AskToRemove(run)) {
            code = ExitCancelled;
        } else {
            manifest::RemoveInstalled(run);
            manifest::LogKept(run);
            code = run.SomethingFailed() ? ExitNotAllInstalled : ExitNormal;
            manifest::ShowRemoved(run);
        }
    } catch (const answers::Unanswered& e) {
        Complain(e.message);
        code = ExitUnanswered;
    } catch (const forms::EndProgram& e) {
        code = e.exitCode;
    }
    code = Finish(code, place, person ? &runtime : nullptr);
    const bool somethingLeft =
        !run.results.empty() && run.Count(manifest::Outcome::Removed, false) +
                                        run.Count(manifest::Outcome::Removed, true) !=
                                    static_cast<int>(run.results.size());
    if (reporting_ || (!options_.quiet && code != ExitCancelled &&
                       (somethingLeft || !run.kept.isEmpty() || code != ExitNormal)))
        Complain(manifest::UninstallSummary(run, code, UninstallMeaning(code)));
    if (run.lastInstallRemoved && !options_.quiet)
        Complain(manifest::PrefixStaysNote(run));
    return code;
}

// --verify: one line a file that is not as installed on standard output, a count
// on standard error.
int RunSession::Verify(manifest::UninstallRun& run, const InstallPlace& place) {
    const QStringList findings = manifest::VerifyInstalled(run);
    for (const QString& finding : findings)
        PrintLine(stdout, finding);
    if (!options_.quiet)
        Complain(run.manifest.programDir + ": " + QString::number(run.manifest.files.size()) +
                 " files recorded, " + QString::number(findings.size()) + " missing or changed" +
                 (run.manifest.badLines.empty()
                      ? QString()
                      : ", " + QString::number(run.manifest.badLines.size()) +
                            " damaged manifest lines"));
    const bool allAsInstalled = findings.isEmpty() && run.manifest.badLines.empty();
    return Finish(allAsInstalled ? ExitNormal : ExitNotAllInstalled, place, nullptr);
}

int RunSession::Finish(int code, const InstallPlace& place, forms::Runtime* person) {
    const bool installing = !options_.uninstall && !options_.verify;
    code = notInstalled_.FinalCode(code);
    if (code == ExitNotAllInstalled && !reporting_ && installing)
        Complain(notInstalled_.Line());
    log_.End(code);
    if (!logFailure_.isEmpty()) {
        const QString text =
            "The install log " + *options_.logFile + " cannot be written: " + logFailure_ +
            (stoppedTheRun_ ? ". The run stopped there." : "; it has no end line.");
        Complain(text);
        if (person)
            person->ShowMessageBox(text, forms::Buttons::OK, forms::Icon::Critical, QString());
        code = ExitFailure;
    }
    if (reporting_ && installing)
        report_.Summary(place, code);
    return code;
}

// The host folder a DOS directory of the run stands in, where it can be told.
QString RunSession::HostFolderOf(const QString& dosPath) const {
    if (dosPath.isEmpty())
        return QString();
    try {
        return QDir::cleanPath(dos_.HostPath(dosPath));
    } catch (const dos::DosError&) {
        return QString();
    }
}

InstallPlace RunSession::PlaceOf(const SetupState& state) const {
    return {prefix_, state.DestPath, HostFolderOf(state.DestPath), state.ChassisDataPath,
            HostFolderOf(state.ChassisDataPath)};
}

int RunVokSetup(int argc, char** argv) {
    NameLocalZoneFile();
    ChooseWindowSystem(argc, argv);
    RunOptions options;
    std::vector<answers::Step> steps;
    try {
        options = ParseOptions(ArgumentsOf(argc, argv));
        if (options.help || options.version) {
            PrintLine(stdout, options.help ? HelpText() : VersionText());
            return ExitNormal;
        }
        if (!options.NoPerson() && !options.verify && !DisplayAvailable()) {
            Complain("there is no display to ask a person on; use --unattended (every "
                     "question takes its default) or --responses FILE (see --help)");
            return ExitBadOptions;
        }
        if (options.responsesFile)
            steps = answers::ParseResponseFile(*options.responsesFile);
    } catch (const OptionsError& e) {
        Complain(e.message);
        return ExitBadOptions;
    } catch (const answers::ResponseFileError& e) {
        Complain(e.message);
        return ExitBadOptions;
    }
    DropMeaninglessQtWarnings();
    ChooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(forms::ApplicationTitle);
    // Every window and box of a run carries the family's icon, the uninstall's
    // boxes too, which have no window of the install to take it from.
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(forms::FamilyIcon())));
    QApplication::setQuitOnLastWindowClosed(false);
    forms::UseFormsFontByDefault();
    int code = ExitBadOptions;
    {
        RunSession session(options, std::move(steps));
        code = session.Run();
    }
    if (TearDownAtTheEnd())
        return code;
    // The session has closed all it wrote; what the toolkit would
    // tear down now (its fonts, plugins and display connection) is the
    // process's own, and goes with it.
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace frontend
