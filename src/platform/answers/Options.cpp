/*
 * Turns the command-line arguments into a RunOptions and supplies the help and version texts.
 * ParseOptions walks the words once, hands those that start with "--" to TakeOption and joins the
 * rest into the command line of the install. TakeOption looks the name up in two tables, one for
 * options without a value and one for options with a value, whose lambdas check the value and
 * write it into the shared RunOptions. A check that fails throws OptionsError from where it
 * stands, so the caller gets either a complete RunOptions or the exception.
 */
#include "platform/answers/Options.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <functional>
#include <map>

namespace answers {

namespace {

constexpr const char* VersionNumber = "0.1.0";

// Marked noreturn because the checks below carry straight on after calling it: a failed match must
// not reach the code that reads the captures.
[[noreturn]] void Bad(const QString& message) {
    throw OptionsError{message};
}

// A relative path is taken from the process's current directory at parse time, and "." and ".."
// are folded as text: in /home/u, "a/../b" becomes "/home/u/b". The folder need not exist, which
// --drive relies on for a drive without a medium.
QString AbsoluteHostPath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// "X:" or "X:\..." : a drive and an absolute DOS path on it.
QString DosPathValue(const QString& option, const QString& value) {
    // "C:" and "C:\WIN" match; "C:WIN" lacks the backslash after the colon and "C:/WIN" has the
    // wrong slash, so both are refused.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z]:(\\\\.*)?$"));
    if (!form.match(value).hasMatch())
        Bad(QStringLiteral("%1: \"%2\" is not a DOS path of the form X:\\PATH").arg(option, value));
    // Handed back as typed: the case is kept and nothing checks that the directory exists.
    return value;
}

DriveOption DriveValue(const QString& value) {
    // The separator is ":=", so "c:=media" splits into the letter c and the host folder "media";
    // an empty folder fails the ".+".
    static const QRegularExpression form(QStringLiteral("^([A-Za-z]):=(.+)$"));
    const QRegularExpressionMatch m = form.match(value);
    if (!m.hasMatch())
        Bad(QStringLiteral("--drive: \"%1\" is not of the form X:=DIR").arg(value));
    // The letter is stored in upper case, so "c:=DIR" and "C:=DIR" name the same drive.
    return DriveOption{m.captured(1).at(0).toUpper(), AbsoluteHostPath(m.captured(2))};
}

void VersionValue(const QString& value, RunOptions& options) {
    // At most three digits a side keep toInt far from overflow; "999.1" passes this pattern and is
    // refused by the limit of 255 below.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch m = form.match(value);
    // A failed match becomes -1, so bad form and bad range share one check and one message. The
    // halves are separate whole numbers: "3.10" gives 3 and 10, while "3.1" gives 3 and 1.
    const int major = m.hasMatch() ? m.captured(1).toInt() : -1;
    const int minor = m.hasMatch() ? m.captured(2).toInt() : -1;
    if (major < 0 || major > 255 || minor < 0 || minor > 255)
        Bad(QStringLiteral("--windows-version: \"%1\" is not of the form M.N (0 to 255 each)")
                .arg(value));
    options.windowsMajor = major;
    options.windowsMinor = minor;
}

QString CodePageValue(const QString& value) {
    // Built only to ask Qt whether it has a converter of this name; the encoder is dropped and the
    // name itself is kept.
    QStringEncoder encoder(value.toUtf8().constData());
    if (!encoder.isValid())
        Bad(QStringLiteral("--code-page: \"%1\" is not a code page known here").arg(value));
    return value;
}

using ValueOption = std::function<void(RunOptions&, const QString&)>;
using FlagOption = std::function<void(RunOptions&)>;

// The value is already checked when it arrives here, so a malformed second value is reported for
// its form and not as a repeat.
template <typename T> void SetOnce(std::optional<T>& slot, const QString& option, T value) {
    if (slot)
        Bad(QStringLiteral("%1 is given twice").arg(option));
    slot = std::move(value);
}

const std::map<QString, ValueOption>& ValueOptions() {
    // The keys carry their leading dashes, since TakeOption looks up the word as typed. Repeats
    // differ by entry: --drive adds another mapping, --code-page lets the last one win, and the
    // others refuse a second use.
    static const std::map<QString, ValueOption> table{
        {"--drive", [](RunOptions& o, const QString& v) { o.drives.push_back(DriveValue(v)); }},
        {"--prefix", [](RunOptions& o,
                        const QString& v) { SetOnce(o.prefix, "--prefix", AbsoluteHostPath(v)); }},
        {"--cwd", [](RunOptions& o,
                     const QString& v) { SetOnce(o.cwd, "--cwd", DosPathValue("--cwd", v)); }},
        {"--program-dir",
         [](RunOptions& o, const QString& v) {
             SetOnce(o.programDir, "--program-dir", DosPathValue("--program-dir", v));
         }},
        {"--windows-dir",
         [](RunOptions& o, const QString& v) {
             SetOnce(o.windowsDir, "--windows-dir", DosPathValue("--windows-dir", v));
         }},
        {"--windows-version",
         [](RunOptions& o, const QString& v) {
             if (o.windowsMajor)
                 Bad(QStringLiteral("--windows-version is given twice"));
             VersionValue(v, o);
         }},
        {"--code-page", [](RunOptions& o, const QString& v) { o.codePage = CodePageValue(v); }},
        {"--responses",
         [](RunOptions& o, const QString& v) {
             SetOnce(o.responsesFile, "--responses", AbsoluteHostPath(v));
         }},
        {"--log",
         [](RunOptions& o, const QString& v) { SetOnce(o.logFile, "--log", AbsoluteHostPath(v)); }},
    };
    return table;
}

const std::map<QString, FlagOption>& FlagOptions() {
    // These only set a flag to true, so giving one twice changes nothing.
    static const std::map<QString, FlagOption> table{
        {"--unattended", [](RunOptions& o) { o.unattended = true; }},
        {"--trace", [](RunOptions& o) { o.trace = true; }},
        {"--help", [](RunOptions& o) { o.help = true; }},
        {"--version", [](RunOptions& o) { o.version = true; }},
    };
    return table;
}

// Takes one option at arguments[i]; returns the index of the next argument.
qsizetype TakeOption(const QStringList& arguments, qsizetype i, RunOptions& options) {
    const QString& word = arguments[i];
    // Only the first "=" splits the word, because a value may hold one itself: "--drive=C:=/media"
    // gives the name "--drive" and the value "C:=/media".
    const qsizetype equals = word.indexOf('=');
    const QString name = equals < 0 ? word : word.left(equals);
    if (auto flag = FlagOptions().find(name); flag != FlagOptions().end()) {
        // Even an empty value is refused here: "--trace=" is an error, not the same as "--trace".
        if (equals >= 0)
            Bad(QStringLiteral("%1 takes no value").arg(name));
        flag->second(options);
        return i + 1;
    }
    auto valued = ValueOptions().find(name);
    if (valued == ValueOptions().end())
        Bad(QStringLiteral("unknown option %1 (see --help)").arg(name));
    QString value;
    qsizetype next = i + 1;
    if (equals >= 0) {
        value = word.mid(equals + 1);
    } else if (next < arguments.size()) {
        // The next word is taken whatever it looks like, so "--log --trace" logs to a file named
        // "--trace". The index then moves by two words instead of one.
        value = arguments[next++];
    }
    // Catches three cases alike: "--log=", "--log" as the last word, and an empty argument after
    // it.
    if (value.isEmpty())
        Bad(QStringLiteral("%1 needs a value").arg(name));
    valued->second(options, value);
    return next;
}

bool IsOption(const QString& word) {
    return word.startsWith(QStringLiteral("--"));
}

} // namespace

// Options and command-line words may be mixed in any order. --help does not stop the walk, so a
// bad option after it still throws.
RunOptions ParseOptions(const QStringList& arguments) {
    RunOptions options;
    QStringList words;
    qsizetype i = 0;
    while (i < arguments.size()) {
        const QString& word = arguments[i];
        if (word == QStringLiteral("--")) {
            // The "--" itself is dropped and what follows is kept unread, so a command-line word
            // may start with two dashes.
            words += arguments.mid(i + 1);
            break;
        }
        if (IsOption(word)) {
            i = TakeOption(arguments, i, options);
        } else {
            words += word;
            ++i;
        }
    }
    // Checked after the walk, so the order in which the two options were given does not matter.
    if (options.unattended && options.responsesFile)
        Bad(QStringLiteral("--responses and --unattended exclude each other"));
    // One blank goes between words, so a word that holds a blank can no longer be told from two
    // words.
    options.commandLine = words.join(' ');
    return options;
}

// The list is plain text, not built from the option tables: a new table entry needs its own lines
// here.
QString HelpText() {
    return QStringLiteral(
        "Usage: voksetup [options] [command line]\n"
        "Installs the VokandWIN programs and chassis data from installation media.\n"
        "The words after the options form the command line of the install (source\n"
        "directory, then program directory); a word \"--\" ends the options.\n"
        "\n"
        "Options:\n"
        "  --drive X:=DIR         map drive X to host folder DIR (repeatable; a missing\n"
        "                         DIR is a drive without a medium)\n"
        "  --prefix DIR           use the Wine-style prefix DIR instead of the default\n"
        "  --cwd X:\\PATH          the current drive and directory at start\n"
        "  --program-dir X:\\PATH  the installer's own folder (an empty command line\n"
        "                         installs from it)\n"
        "  --windows-dir X:\\PATH  the Windows directory (default: the prefix's C:\\windows)\n"
        "  --windows-version M.N  what the version query answers (default 3.10)\n"
        "  --code-page NAME       the ANSI code page of text files (default windows-1252)\n"
        "  --responses FILE       answer every interaction from FILE; no person is asked\n"
        "  --unattended           answer every interaction with its default\n"
        "  --log FILE             write the install log (JSON Lines) to FILE\n"
        "  --trace                trace notes to standard error\n"
        "  --help                 show this text and stop\n"
        "  --version              show the version and stop\n"
        "\n"
        "Exit codes:\n"
        "  0  the normal end\n"
        "  1  the exit path (\"... is not properly installed ...\")\n"
        "  2  cancelled by the user\n"
        "  3  bad options or response file (nothing touched)\n"
        "  4  an unattended run met an interaction its responses do not answer\n"
        "  5  a failure with no handling of its own ended the run");
}

QString VersionText() {
    return QStringLiteral("voksetup %1").arg(QLatin1String(VersionNumber));
}

} // namespace answers
