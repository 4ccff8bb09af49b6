// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/Options.h"

#include "frontend/ExitCodes.h"
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <functional>

#ifndef VOKSETUP_VERSION
#error "VOKSETUP_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace frontend {

namespace {

// The message goes up as an OptionsError through ParseOptions, which doesn't catch it, so the
// first bad option ends the parsing and no half-filled RunOptions is returned. Because it never
// returns, a caller such as DriveValue can use its match right after the check without an else.
[[noreturn]] void Bad(const QString& message) {
    throw OptionsError{message};
}

// A relative path is resolved against the process's current directory at the time of parsing. The
// cleaning works on the text alone: "." and ".." go, symbolic links stay as they are, and the path
// need not exist. In /home/x, "../a/./b" becomes /home/a/b.
QString AbsoluteHostPath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// "X:" or "X:\..." : a drive and an absolute DOS path on it.
QString DosPathValue(const QString& option, const QString& value) {
    // The backslash must follow the colon: "C:" and "C:\WIN" match, while "C:WIN" and "C:/WIN" do
    // not.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z]:(\\\\.*)?$"));
    if (!form.match(value).hasMatch())
        Bad(QStringLiteral("%1: \"%2\" is not a DOS path of the form X:\\PATH").arg(option, value));
    // The value stays as typed, so a lower-case drive letter is kept here, unlike in DriveValue.
    return value;
}

DriveOption DriveValue(const QString& option, const QString& value) {
    // The folder part needs at least one character, so "A:=" is refused. It runs to the end of the
    // value and may itself contain "=".
    static const QRegularExpression form(QStringLiteral("^([A-Za-z]):=(.+)$"));
    const QRegularExpressionMatch m = form.match(value);
    if (!m.hasMatch())
        Bad(QStringLiteral("%1: \"%2\" is not of the form X:=DIR").arg(option, value));
    // "a:=disks/1" gives the letter A, the absolute folder and the typed "disks/1". The upper case
    // is what lets TakeDrive find "a:" and "A:" to be the same drive.
    return DriveOption{m.captured(1).at(0).toUpper(), AbsoluteHostPath(m.captured(2)),
                       m.captured(2)};
}

// A drive holds one medium at start: a second --drive for a letter is a mistake
// (the next disks of a set are --next-disk).
void TakeDrive(RunOptions& options, const QString& value) {
    const DriveOption drive = DriveValue(QStringLiteral("--drive"), value);
    for (const DriveOption& given : options.drives)
        if (given.letter == drive.letter)
            Bad(QStringLiteral("--drive: the drive %1: is given twice (the next disks of a set "
                               "are --next-disk %1:=DIR)")
                    .arg(drive.letter));
    // Appending comes after the scan, which keeps the list at one entry per letter in the order
    // given.
    options.drives.push_back(drive);
}

// The form allows at most three digits, so toInt cannot overflow, and -1 stands for a failed match
// so that one range check covers both cases. "3.10" gives 3 and 10, which differs from "3.1" with
// 3 and 1; "3.256" has the right form but fails the range.
void VersionValue(const QString& value, RunOptions& options) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch m = form.match(value);
    const int major = m.hasMatch() ? m.captured(1).toInt() : -1;
    const int minor = m.hasMatch() ? m.captured(2).toInt() : -1;
    if (major < 0 || major > 255 || minor < 0 || minor > 255)
        Bad(QStringLiteral("--windows-version: \"%1\" is not of the form M.N (0 to 255 each)")
                .arg(value));
    // Both numbers are set together and after the check, which keeps the rule that both are given
    // or neither.
    options.windowsMajor = major;
    options.windowsMinor = minor;
}

QString CodePageValue(const QString& value) {
    // The encoder is built just to learn whether Qt knows the name; it is dropped on return and
    // the name itself is stored.
    QStringEncoder encoder(value.toUtf8().constData());
    if (!encoder.isValid())
        Bad(QStringLiteral("--code-page: \"%1\" is not a code page known here").arg(value));
    return value;
}

QString OemCodePageValue(const QString& value) {
    // The same test as in CodePageValue, but for the decoding direction.
    QStringDecoder decoder(value.toUtf8().constData());
    if (!decoder.isValid())
        Bad(QStringLiteral("--oem-code-page: \"%1\" is not a code page known here").arg(value));
    return value;
}

QString LogValue(const QString& value) {
    // "-" has to be caught before the path is made absolute, or it would turn into a file of that
    // name in the current directory. "./-" still names such a file.
    return value == QStringLiteral("-") ? value : AbsoluteHostPath(value);
}

// One option: its names (the long one last), the name of its value (empty for
// a flag), what --help says of it, and what it does to the options.
struct OptionEntry {
    // LongName and TakeOption use the last name, so a short name must come first, as in "h",
    // "help".
    QStringList names;
    // Whether this is empty decides three things: whether the parser expects a value, how
    // TakeOption calls take, and whether the help shows a value name.
    QString valueName;
    QString description;
    // Matters for options with a value alone: a second value is an error unless this is set. A
    // flag may be repeated without harm.
    bool repeatable = false;
    // Called once for each value given, or once with an empty string for a flag. It reports a bad
    // value by throwing through Bad.
    std::function<void(RunOptions&, const QString&)> take;
};

// Built on the first call and then shared by reference. Its order is the order of the help text
// and also the order in which ParseOptions takes the options: with a bad --drive and a bad --cwd,
// the --drive is reported, whichever came first on the command line.
const std::vector<OptionEntry>& OptionTable() {
    static const std::vector<OptionEntry> table{
        {{"drive"},
         "X:=DIR",
         "map drive X to host folder DIR (repeatable, once per letter; a missing DIR is a "
         "drive without a medium); a file in place of DIR is a disk image, read-only: a "
         "FAT12/16 floppy image (.img, .ima, .vfd, zipped .imz) or a CD image (.iso, .cue), "
         "its kind taken from its content",
         true,
         [](RunOptions& o, const QString& v) { TakeDrive(o, v); }},
        {{"next-disk"},
         "X:=DIR",
         "the next disk of drive X's set, in order (repeatable): OK in the \"Insert Next "
         "Disk\" box puts it in the drive; a disk image as for --drive",
         true,
         [](RunOptions& o, const QString& v) {
             // Unlike TakeDrive this has no check for a repeated letter, since several disks for
             // one drive are the normal case. Their order in the list is the order of the set.
             o.nextDisks.push_back(DriveValue(QStringLiteral("--next-disk"), v));
         }},
        {{"prefix"},
         "DIR",
         "use the Wine-style prefix DIR (default: $WINEPREFIX, else ~/.wine, else "
         "$XDG_DATA_HOME/voksetup/prefix)",
         false,
         [](RunOptions& o, const QString& v) { o.prefix = AbsoluteHostPath(v); }},
        {{"cwd"},
         "X:\\PATH",
         "the current drive and directory at start (default: the host's)",
         false,
         [](RunOptions& o, const QString& v) { o.cwd = DosPathValue("--cwd", v); }},
        {{"program-dir"},
         "X:\\PATH",
         "the installer's own folder, which an empty command line installs from",
         false,
         [](RunOptions& o, const QString& v) { o.programDir = DosPathValue("--program-dir", v); }},
        {{"windows-dir"},
         "X:\\PATH",
         "the Windows directory (default: the prefix's C:\\windows)",
         false,
         [](RunOptions& o, const QString& v) { o.windowsDir = DosPathValue("--windows-dir", v); }},
        {{"windows-version"},
         "M.N",
         "what the Windows version query answers (default 3.10)",
         false,
         [](RunOptions& o, const QString& v) { VersionValue(v, o); }},
        {{"code-page"},
         "NAME",
         "the ANSI code page of text files (default windows-1252)",
         false,
         [](RunOptions& o, const QString& v) { o.codePage = CodePageValue(v); }},
        {{"oem-code-page"},
         "NAME",
         "the OEM code page of the 8.3 names on floppy images (default IBM437)",
         false,
         [](RunOptions& o, const QString& v) { o.oemCodePage = OemCodePageValue(v); }},
        {{"responses"},
         "FILE",
         "answer every interaction from FILE; no person is asked",
         false,
         [](RunOptions& o, const QString& v) { o.responsesFile = AbsoluteHostPath(v); }},
        {{"unattended"},
         "",
         "answer every interaction with its default",
         false,
         [](RunOptions& o, const QString&) { o.unattended = true; }},
        {{"log"},
         "FILE",
         "write the install log (JSON Lines) to FILE; - for standard output",
         false,
         [](RunOptions& o, const QString& v) { o.logFile = LogValue(v); }},
        {{"record"},
         "FILE",
         "write the answers a person gives as a response file that replays the run",
         false,
         [](RunOptions& o, const QString& v) { o.recordFile = AbsoluteHostPath(v); }},
        {{"trace"},
         "",
         "trace notes to standard error",
         false,
         [](RunOptions& o, const QString&) { o.trace = true; }},
        {{"quiet"},
         "",
         "no line per box and no summary on standard error in unattended runs",
         false,
         [](RunOptions& o, const QString&) { o.quiet = true; }},
        {{"uninstall"},
         "",
         "remove what the installs into a program directory put on the disk and in the "
         "menus; the command line names the directory (X:\\PATH), needed only where more "
         "than one is installed",
         false,
         [](RunOptions& o, const QString&) { o.uninstall = true; }},
        {{"verify"},
         "",
         "list the installed files that are missing or changed since they were installed "
         "(exit 6 when there are any); the command line names the program directory as for "
         "--uninstall",
         false,
         [](RunOptions& o, const QString&) { o.verify = true; }},
        {{"h", "help"},
         "",
         "show this text and stop",
         false,
         [](RunOptions& o, const QString&) { o.help = true; }},
        {{"V", "version"},
         "",
         "show the version and stop",
         false,
         [](RunOptions& o, const QString&) { o.version = true; }},
    };
    return table;
}

QString Dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString LongName(const OptionEntry& entry) {
    return Dashed(entry.names.last());
}

// The parser's own complaints, said as the rest of the messages say things.
[[noreturn]] void BadFromParser(const QCommandLineParser& parser) {
    // Unknown names come from the parser without their dashes, so Dashed puts them back. Just the
    // first one is reported.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        Bad(QStringLiteral("unknown option %1 (see --help)").arg(Dashed(unknown.first())));
    const QString error = parser.errorText();
    // The parser's text holds the option between single quotes: "Missing value after '--log'"
    // yields --log. The tests below depend on the English wording of Qt's messages.
    static const QRegularExpression named(QStringLiteral("'([^']*)'"));
    const QString option = named.match(error).captured(1);
    if (error.startsWith(QStringLiteral("Missing value")))
        Bad(QStringLiteral("%1 needs a value").arg(option));
    if (error.startsWith(QStringLiteral("Unexpected value")))
        Bad(QStringLiteral("%1 takes no value").arg(option));
    // Wording that matches neither case is passed on unchanged. This call also keeps the function
    // from returning, as its declaration promises.
    Bad(error);
}

void TakeOption(const QCommandLineParser& parser, const OptionEntry& entry, RunOptions& options) {
    const QString name = entry.names.last();
    // An option that was not given leaves the default of its member in RunOptions.
    if (!parser.isSet(name))
        return;
    if (entry.valueName.isEmpty()) {
        entry.take(options, QString());
        return;
    }
    const QStringList values = parser.values(name);
    // The parser collects repeated values without complaint, so "--prefix a --prefix b" has to be
    // refused here rather than one of them being dropped silently.
    if (values.size() > 1 && !entry.repeatable)
        Bad(QStringLiteral("%1 is given twice").arg(LongName(entry)));
    for (const QString& value : values) {
        // The parser accepts "--log=" as an empty value. Stopping it here means that no take
        // function of an option with a value sees an empty string.
        if (value.isEmpty())
            Bad(QStringLiteral("%1 needs a value").arg(LongName(entry)));
        entry.take(options, value);
    }
}

// Runs after all options are taken, because the options of a pair may stand in either order on the
// command line. The first conflict found is the one reported.
void CheckCombinations(const RunOptions& options) {
    if (options.unattended && options.responsesFile)
        Bad(QStringLiteral("--responses and --unattended exclude each other"));
    if (options.recordFile && options.NoPerson())
        Bad(QStringLiteral("--record records what a person answers; it cannot be used with "
                           "--responses or --unattended"));
    if (options.uninstall && options.verify)
        Bad(QStringLiteral("--uninstall and --verify exclude each other"));
    if (options.verify && (options.NoPerson() || options.recordFile))
        Bad(QStringLiteral("--verify asks nothing; it takes no --responses, --unattended or "
                           "--record"));
    // Both paths were made absolute and cleaned, so "a.txt" and "./a.txt" count as the same file.
    // A log to "-" cannot match, since the record path is absolute.
    if (options.recordFile && options.logFile && *options.recordFile == *options.logFile)
        Bad(QStringLiteral("--record and --log name the same file"));
}

// Breaks a description into lines of at most width characters.
QStringList Wrapped(const QString& text, int width) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(' ')) {
        // The 1 is the blank before the word. With width 10, "one two" and "three" would need 7 +
        // 1 + 5 = 13, so "three" starts a new line. A word longer than the width gets a line of
        // its own, uncut.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The last line is added even when empty, so the result has at least one line; OptionsHelp
    // needs that to print the option's name.
    lines << line;
    return lines;
}

QString OptionsHelp() {
    // Descriptions start after 25 characters and have 79 - 25 = 54 for each line.
    constexpr int column = 25, width = 79;
    QString out;
    for (const OptionEntry& entry : OptionTable()) {
        QStringList dashed;
        for (const QString& name : entry.names)
            dashed << Dashed(name);
        QString head = QStringLiteral("  ") + dashed.join(QStringLiteral(", "));
        if (!entry.valueName.isEmpty())
            head += ' ' + entry.valueName;
        const QStringList text = Wrapped(entry.description, width - column);
        // At least one blank must separate the head from its description, so a head of up to 24
        // characters shares the line and a longer one stands on its own line above.
        if (head.size() + 1 > column) {
            out += head + '\n';
            head.clear();
        }
        for (const QString& line : text) {
            // Once head is cleared, the padding alone gives the 25 blanks that indent the
            // following lines.
            out += head.leftJustified(column, ' ') + line + '\n';
            head.clear();
        }
    }
    return out;
}

} // namespace

RunOptions ParseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    // With this mode "-log" means --log instead of the three short options l, o and g.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionEntry& entry : OptionTable()) {
        QCommandLineOption option(entry.names, entry.description);
        // A value name is what makes the parser expect a value; without it "--quiet=x" is an
        // error, which BadFromParser words as "takes no value".
        if (!entry.valueName.isEmpty())
            option.setValueName(entry.valueName);
        parser.addOption(option);
    }
    // The parser skips the first word as the program's name, so one is put in front; otherwise the
    // first real argument would be lost. Unlike process(), parse() returns on an error instead of
    // ending the program.
    if (!parser.parse(QStringList{QStringLiteral("voksetup")} + arguments))
        BadFromParser(parser);
    RunOptions options;
    for (const OptionEntry& entry : OptionTable())
        TakeOption(parser, entry, options);
    // --help and --version are plain flags here, so a bad option or combination beside them still
    // throws.
    CheckCombinations(options);
    // Words are joined without quoting: one word with a blank inside looks the same as two words
    // afterwards. With no such words the text is empty.
    options.commandLine = parser.positionalArguments().join(' ');
    return options;
}

QString HelpText() {
    QString exitCodes;
    // Each entry ends in a line break; the last one is chopped off at the end, so the text
    // returned has none.
    for (const ExitCodeEntry& entry : ExitCodeTable())
        exitCodes += QStringLiteral("  %1  %2\n").arg(entry.code).arg(entry.meaning);
    return QStringLiteral(
               "Usage: voksetup [options] [command line]\n"
               "Installs the VokandWIN programs and chassis data from installation media.\n"
               "The words after the options form the command line of the install (source\n"
               "directory, then program directory); a word \"--\" ends the options.\n"
               "Options take their value as the next word or after \"=\" (--log=FILE).\n"
               "\n"
               "Options:\n") +
           OptionsHelp() +
           QStringLiteral(
               "\n"
               "The drives come from a Wine prefix: --prefix, else $WINEPREFIX, else ~/.wine\n"
               "where it exists, else the XDG data folder's voksetup/prefix\n"
               "(~/.local/share/voksetup/prefix), created with its drive_c on first use.\n"
               "Without a display, a run needs --responses or --unattended.\n"
               "Every install keeps a manifest of what it put on the disk and in the menus\n"
               "in the prefix's folder voksetup/; --uninstall and --verify read it.\n"
               "\n"
               "Exit codes:\n") +
           exitCodes.chopped(1);
}

QString VersionNumber() {
    // The macro must expand to a string literal, since QStringLiteral works on literals alone.
    return QStringLiteral(VOKSETUP_VERSION);
}

QString VersionText() {
    return QStringLiteral("voksetup ") + VersionNumber();
}

QString DefaultPrefix() {
    const QString fromEnvironment = qEnvironmentVariable("WINEPREFIX");
    // An empty WINEPREFIX counts as not set.
    if (!fromEnvironment.isEmpty())
        return AbsoluteHostPath(fromEnvironment);
    const QString wine = QDir::homePath() + QStringLiteral("/.wine");
    // A link to a folder passes this test; a plain file of that name does not, and the data folder
    // is used instead.
    if (QFileInfo(wine).isDir())
        return wine;
    // Only names the folder; nothing is created here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/voksetup/prefix");
}

} // namespace frontend
