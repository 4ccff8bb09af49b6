// voksetup: the installer's entry. Options and the response file are read
// before anything on disk is touched; then the drives are mapped, the main
// window is created and its load event runs the install.
#include "platform/answers/Answers.h"
#include "platform/answers/Display.h"
#include "platform/answers/InstallLog.h"
#include "platform/answers/Options.h"
#include "platform/answers/Recorder.h"
#include "platform/answers/RunReport.h"
#include "platform/dos/Dos.h"
#include "platform/forms/Runtime.h"
#include "setup/InstallSequence.h"
#include "setup/SetupState.h"
#include "uninstall/ManifestRecorder.h"
#include "uninstall/Uninstall.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <exception>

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

QString PrefixFolder(const answers::RunOptions& options) {
    return options.prefix.value_or(answers::DefaultPrefix());
}

void SetUpDrives(dos::Dos& dos, const answers::RunOptions& options) {
    // What the installer starts or asks for runs in the same prefix.
    qputenv("WINEPREFIX", QFile::encodeName(PrefixFolder(options)));
    dos.MapPrefixDrives(PrefixFolder(options));
    for (const answers::DriveOption& drive : options.drives)
        dos.MapDrive(drive.letter, drive.hostFolder);
    dos.SetCodePage(options.codePage);
    dos.SetWindowsDirectory(options.windowsDir.value_or("C:\\windows"));
    if (options.windowsMajor)
        dos.SetWindowsVersion(*options.windowsMajor, *options.windowsMinor);
}

// The current drive and directory at start: the option, else the host's.
void SetUpCurrentDirectory(dos::Dos& dos, const answers::RunOptions& options) {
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

QString ProgramFolder(const dos::Dos& dos, const answers::RunOptions& options) {
    if (options.programDir)
        return *options.programDir;
    return dos.DosPathOfHost(QCoreApplication::applicationDirPath());
}

void UseAnswers(answers::Answers& answers, const answers::RunOptions& options,
                std::vector<answers::Step> steps) {
    if (options.responsesFile)
        answers.UseResponses(std::move(steps), *options.responsesFile);
    else if (options.unattended)
        answers.UseUnattended();
    else
        answers.UsePerson();
}

// The host folder a DOS directory of the run stands in, where it can be told.
QString HostFolderOf(const dos::Dos& dos, const QString& dosPath) {
    if (dosPath.isEmpty())
        return QString();
    try {
        return QDir::cleanPath(dos.HostPath(dosPath));
    } catch (const dos::DosError&) {
        return QString();
    }
}

answers::InstallPlace PlaceOf(const SetupState& state, const dos::Dos& dos, const QString& prefix) {
    return {prefix, state.DestPath, HostFolderOf(dos, state.DestPath), state.ChassisDataPath,
            HostFolderOf(dos, state.ChassisDataPath)};
}

QString RecordHeader(const answers::RunOptions& options) {
    return "# Recorded by " + answers::VersionText() + " on " +
           QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm") +
           " UTC: the answers a person gave.\n"
           "# Replay it on the same media with --responses THIS-FILE and the same options;\n"
           "# the command line was: " +
           (options.commandLine.isEmpty() ? QString("(empty)") : options.commandLine) + "\n";
}

// Opens the log and the record; false (exit code 3) when either cannot be
// written, said on standard error. Nothing else has been touched then.
bool OpenOutputs(const answers::RunOptions& options, answers::InstallLog& log,
                 answers::Recorder& recorder) {
    QString error;
    if (options.logFile &&
        (!log.Open(*options.logFile, &error) || !log.Start(answers::VersionNumber(), &error))) {
        Complain("the install log " + *options.logFile + " cannot be written: " + error);
        return false;
    }
    if (options.recordFile && !recorder.Open(*options.recordFile, RecordHeader(options), &error)) {
        Complain("the record " + *options.recordFile + " cannot be written: " + error);
        return false;
    }
    return true;
}

int RunInstall(const answers::RunOptions& options, std::vector<answers::Step> steps) {
    answers::InstallLog log;
    log.SetTrace(options.trace);
    answers::Recorder recorder;
    if (!OpenOutputs(options, log, recorder))
        return answers::ExitBadOptions;
    answers::RunReport report;
    const bool reporting = options.NoPerson() && !options.quiet;
    if (reporting)
        report.Watch(log);
    const QString prefix = PrefixFolder(options);
    QString logFailure;
    log.OnWriteFailure([&logFailure](const QString& reason) { logFailure = reason; });

    dos::Dos dos;
    try {
        SetUpDrives(dos, options);
    } catch (const dos::DosError& e) {
        forms::Runtime boxes(options.commandLine, QString());
        const QString text = "The drives cannot be set up: " + e.message();
        Complain(text);
        answers::ShowAndLogFailure(options.NoPerson() ? nullptr : &boxes, log, text);
        const int code = answers::ExitFailure;
        log.End(code);
        if (reporting)
            report.Summary({prefix}, code);
        return code;
    }
    SetUpCurrentDirectory(dos, options);
    forms::Runtime runtime(options.commandLine, ProgramFolder(dos, options));
    answers::Answers answers(runtime, log, dos);
    UseAnswers(answers, options, std::move(steps));
    if (options.recordFile) {
        recorder.Watch(log);
        answers.OnCancelAsked([&recorder](int pump) { recorder.CancelPressed(pump); });
    }
    // A log line that cannot be written ends the run at once.
    bool running = true, stoppedTheRun = false;
    log.OnWriteFailure([&](const QString& reason) {
        logFailure = reason;
        stoppedTheRun = running;
        if (running)
            runtime.End(answers::ExitFailure);
    });

    SetupState state(Platform{dos, runtime, answers, log});
    // The manifest of the program directory, kept as the install goes.
    manifest::ManifestRecorder manifest(dos, prefix, [&state] { return state.DestPath; });
    manifest.Start();
    log.Watch([&manifest](const QJsonObject& event) { manifest.Event(event); });
    const RunEnd end = RunInstallToTheEnd(state);
    if (!end.complaint.isEmpty())
        Complain(end.complaint);
    int code = end.code;
    running = false;
    manifest.Finish();
    if (!manifest.Failure().isEmpty())
        Complain(manifest.Failure() + "; --uninstall cannot take this install away");
    log.End(code);
    if (!logFailure.isEmpty()) {
        const QString text = "The install log " + *options.logFile +
                             " cannot be written: " + logFailure +
                             (stoppedTheRun ? ". The run stopped there." : "; it has no end line.");
        Complain(text);
        if (answers.GetMode() == answers::Answers::Mode::Person)
            runtime.ShowMessageBox(text, forms::Buttons::OK, forms::Icon::Critical, QString());
        code = answers::ExitFailure;
    }
    if (reporting)
        report.Summary(PlaceOf(state, dos, prefix), code);
    return code;
}

// --uninstall and --verify: the manifest of the program directory that the
// command line names (or the only one there is).
int RunUninstallOrVerify(const answers::RunOptions& options, std::vector<answers::Step> steps) {
    answers::InstallLog log;
    answers::Recorder recorder;
    if (!OpenOutputs(options, log, recorder))
        return answers::ExitBadOptions;
    const bool reporting = options.NoPerson() && !options.quiet;
    answers::RunReport report;
    if (reporting)
        report.Watch(log);
    dos::Dos dos;
    try {
        SetUpDrives(dos, options);
    } catch (const dos::DosError& e) {
        Complain("The drives cannot be set up: " + e.message());
        log.End(answers::ExitFailure);
        return answers::ExitFailure;
    }
    forms::Runtime runtime(options.commandLine, ProgramFolder(dos, options));
    answers::Answers answers(runtime, log, dos);
    UseAnswers(answers, options, std::move(steps));
    if (options.recordFile)
        recorder.Watch(log);
    manifest::UninstallRun run{dos, answers, log, PrefixFolder(options),
                               [&runtime] { runtime.DoEvents(); }};
    QString message;
    if (!manifest::ChooseManifest(run, options.commandLine, message)) {
        Complain(message);
        log.End(answers::ExitBadOptions);
        return answers::ExitBadOptions;
    }
    if (options.verify) {
        const QStringList findings = manifest::VerifyInstalled(run);
        for (const QString& finding : findings)
            PrintLine(stdout, finding);
        const int code = findings.isEmpty() ? answers::ExitNormal : answers::ExitNotAllDone;
        if (!options.quiet)
            Complain(run.manifest.programDir + ": " + QString::number(run.manifest.files.size()) +
                     " files recorded, " + QString::number(findings.size()) +
                     " missing or changed");
        log.End(code);
        return code;
    }
    int code = answers::ExitNormal;
    try {
        if (!manifest::AskToRemove(run)) {
            code = answers::ExitCancelled;
        } else {
            manifest::RemoveInstalled(run);
            manifest::LogKept(run);
            code = run.failed.isEmpty() ? answers::ExitNormal : answers::ExitNotAllDone;
            manifest::ShowRemoved(run);
        }
    } catch (const answers::Unanswered& e) {
        Complain(e.message);
        code = answers::ExitUnanswered;
    } catch (const forms::EndProgram& e) {
        code = e.exitCode;
    }
    log.End(code);
    if (reporting || (!options.quiet && code != answers::ExitCancelled &&
                      (!run.kept.isEmpty() || !run.failed.isEmpty())))
        Complain(manifest::UninstallSummary(run, code));
    return code;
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

// Nobody to see the windows: a run with its own answers draws offscreen.
void ChooseOffscreenWithoutDisplay() {
    if (!answers::DisplayAvailable())
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char** argv) {
    NameLocalZoneFile();
    answers::RunOptions options;
    std::vector<answers::Step> steps;
    try {
        options = answers::ParseOptions(ArgumentsOf(argc, argv));
        if (options.help || options.version) {
            PrintLine(stdout, options.help ? answers::HelpText() : answers::VersionText());
            return answers::ExitNormal;
        }
        if (!options.NoPerson() && !options.verify && !answers::DisplayAvailable()) {
            Complain("there is no display to ask a person on; use --unattended (every "
                     "question takes its default) or --responses FILE (see --help)");
            return answers::ExitBadOptions;
        }
        if (options.responsesFile)
            steps = answers::ParseResponseFile(*options.responsesFile);
    } catch (const answers::OptionsError& e) {
        Complain(e.message);
        return answers::ExitBadOptions;
    } catch (const answers::ResponseFileError& e) {
        Complain(e.message);
        return answers::ExitBadOptions;
    }
    DropMeaninglessQtWarnings();
    ChooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(forms::ApplicationTitle);
    QApplication::setQuitOnLastWindowClosed(false);
    if (options.uninstall || options.verify)
        return RunUninstallOrVerify(options, std::move(steps));
    return RunInstall(options, std::move(steps));
}
