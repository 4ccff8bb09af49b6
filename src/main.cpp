// voksetup: the installer's entry. Options and the response file are read
// before anything on disk is touched; then the drives are mapped, the main
// window is created and its load event runs the install.
#include "platform/answers/Answers.h"
#include "platform/answers/InstallLog.h"
#include "platform/answers/Options.h"
#include "platform/dos/Dos.h"
#include "platform/forms/Runtime.h"
#include "setup/InstallSequence.h"
#include "setup/SetupState.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

void PrintLine(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The Wine prefix the drives come from: the option, $WINEPREFIX, ~/.wine when
// it exists, else a prefix of VokSetup's own.
QString PrefixFolder(const answers::RunOptions& options) {
    if (options.prefix)
        return *options.prefix;
    const QString fromEnvironment = qEnvironmentVariable("WINEPREFIX");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString wine = QDir::homePath() + "/.wine";
    if (QFileInfo(wine).isDir())
        return wine;
    return QDir::homePath() + "/.local/share/voksetup/prefix";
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
        PrintLine(stderr,
                  "voksetup: the start directory " + cwd + " is not usable: " + e.message());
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

// A failure that no part of the installer handles ends the run, as the runtime
// did: its message first, then the end.
int ReportUnhandledFailure(forms::Runtime& runtime, answers::Answers& answers,
                           answers::InstallLog& log, const dos::DosError& error) {
    const QString text = "Run-time error '" + QString::number(error.number()) + "':\n\n" +
                         dos::ErrorText(error.number()) +
                         (error.path().isEmpty() ? QString() : " (" + error.path() + ")");
    PrintLine(stderr, "voksetup: " + text.simplified());
    if (answers.GetMode() == answers::Answers::Mode::Person)
        runtime.ShowMessageBox(text, forms::Buttons::OK, forms::Icon::Critical, QString());
    log.Box(forms::ApplicationTitle, text, "critical", "OK", "OK");
    return answers::ExitFailure;
}

int RunInstall(const answers::RunOptions& options, std::vector<answers::Step> steps) {
    // The log is opened first: a log that cannot be written is a bad option, and
    // nothing else is touched then.
    answers::InstallLog log;
    log.SetTrace(options.trace);
    if (options.logFile && !log.Open(*options.logFile)) {
        PrintLine(stderr, "voksetup: cannot write the install log " + *options.logFile);
        return answers::ExitBadOptions;
    }
    dos::Dos dos;
    try {
        SetUpDrives(dos, options);
    } catch (const dos::DosError& e) {
        PrintLine(stderr, "voksetup: the drives cannot be set up: " + e.message());
        log.End(answers::ExitFailure);
        return answers::ExitFailure;
    }
    SetUpCurrentDirectory(dos, options);
    forms::Runtime runtime(options.commandLine, ProgramFolder(dos, options));
    answers::Answers answers(runtime, log, dos);
    UseAnswers(answers, options, std::move(steps));
    runtime.SetPumpHook([&answers](const QString& name) { answers.EventPumped(name); });

    int code = answers::ExitNormal;
    try {
        SetupState state(Platform{dos, runtime, answers, log});
        try {
            RunInstallSequence(state);
        } catch (const dos::DosError& e) {
            code = ReportUnhandledFailure(runtime, answers, log, e);
        }
    } catch (const forms::EndProgram& end) {
        code = end.exitCode;
    } catch (const answers::Unanswered& u) {
        PrintLine(stderr, "voksetup: " + u.message);
        code = answers::ExitUnanswered;
    }
    log.End(code);
    return code;
}

// Without a display a run needs no window: Qt draws offscreen.
void ChooseOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char** argv) {
    answers::RunOptions options;
    std::vector<answers::Step> steps;
    try {
        options = answers::ParseOptions(ArgumentsOf(argc, argv));
        if (options.help || options.version) {
            PrintLine(stdout, options.help ? answers::HelpText() : answers::VersionText());
            return answers::ExitNormal;
        }
        if (options.responsesFile)
            steps = answers::ParseResponseFile(*options.responsesFile);
    } catch (const answers::OptionsError& e) {
        PrintLine(stderr, "voksetup: " + e.message);
        return answers::ExitBadOptions;
    } catch (const answers::ResponseFileError& e) {
        PrintLine(stderr, "voksetup: " + e.message);
        return answers::ExitBadOptions;
    }
    ChooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(forms::ApplicationTitle);
    QApplication::setQuitOnLastWindowClosed(false);
    return RunInstall(options, std::move(steps));
}
