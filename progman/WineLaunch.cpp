// SPDX-License-Identifier: GPL-3.0-or-later
#include "WineLaunch.h"
#include "platform/dos/Dos.h"
#include <QDir>
#include <QFileInfo>

namespace progman {

namespace {

// Works out how an item runs under Wine: which part of its command line is the program, the words
// that start it, its host folder and its icon's file. LaunchWords asks ItemProgram for the
// program, as do LaunchFolder and IconSource where the item names no folder or icon itself.
// ItemProgram goes through ResolveCommandLine, which tries parts of the line on disk with
// HostPathInPrefix. Each such lookup maps the prefix's drives anew, so nothing is kept between
// calls and a file installed meanwhile is found the next time.
bool IsBlank(QChar c) {
    return c == ' ' || c == '\t';
}

QString DosFolderOf(const QString& dosPath) {
    const int slash = dosPath.lastIndexOf('\\');
    // The root keeps its backslash: C:\X.EXE gives C:\, while C:\APP\X.EXE gives C:\APP.
    return slash <= 2 ? dosPath.left(3) : dosPath.left(slash);
}

} // namespace

bool IsFullDosPath(const QString& path) {
    // The size is tested first, as the indexes after it rely on it. isLetter alone would also
    // accept letters outside ASCII.
    return path.size() >= 3 && path[0].isLetter() && path[0].unicode() < 0x80 && path[1] == ':' &&
           path[2] == '\\';
}

void MapItemDrives(dos::Dos& dos, const QString& prefix) {
    if (QFileInfo(prefix + "/dosdevices").isDir()) {
        dos.MapPrefixDrives(prefix);
        return;
    }
    // A prefix Wine has not set up yet: its C: drive is drive_c.
    dos.MapDrive('C', prefix + "/drive_c");
}

SplitLine SplitProgramAndArguments(const QString& commandLine) {
    const QString line = commandLine.trimmed();
    int end = 0;
    SplitLine split;
    if (line.startsWith('"')) {
        end = line.indexOf('"', 1);
        // Without a closing quote the whole rest is the program and the arguments stay empty. With
        // one, "A B" /s has end at 4, giving the program A B and the arguments /s.
        if (end < 0)
            end = line.size();
        split.program = line.mid(1, end - 1);
        ++end;
    } else {
        while (end < line.size() && !IsBlank(line[end]))
            ++end;
        split.program = line.left(end);
    }
    while (end < line.size() && IsBlank(line[end]))
        ++end;
    split.arguments = line.mid(end);
    return split;
}

SplitLine ResolveCommandLine(const QString& prefix, const QString& commandLine) {
    const QString line = commandLine.trimmed();
    if (line.startsWith('"'))
        return SplitProgramAndArguments(line);
    // Runs from the longest part to the shortest and cuts only at the end of the line or at the
    // first blank of a run. For C:\My App\X.EXE /s it tries the whole line, then C:\My App\X.EXE;
    // if that is a file, C:\My is never tried.
    for (int end = line.size(); end > 0; --end) {
        if (end < line.size() && (!IsBlank(line[end]) || IsBlank(line[end - 1])))
            continue;
        // HostPathInPrefix gives an empty path for anything but a full DOS path, so a bare
        // NOTEPAD.EXE never matches here and is left to the tests below.
        if (!QFileInfo(HostPathInPrefix(prefix, line.left(end))).isFile())
            continue;
        int rest = end;
        while (rest < line.size() && IsBlank(line[rest]))
            ++rest;
        return {line.left(end), line.mid(rest)};
    }
    // A program not on disk yet (another installer may put it there later):
    // the longest part whose last name has a program's or a document's
    // extension, as the installer names its items.
    const auto namesAProgramOrDocument = [](const QString& part) {
        static const QStringList extensions{"EXE", "COM", "BAT", "PIF", "HLP", "TXT",
                                            "WRI", "DOC", "RTF", "PDF", "HTM", "INI"};
        const QString name = part.mid(part.lastIndexOf('\\') + 1);
        const int dot = name.lastIndexOf('.');
        // A character no file name can hold shows that the part runs into the arguments. In
        // C:\A.EXE /X:B.TXT the whole line ends in .TXT, but its last name contains a slash, so
        // the search goes on to C:\A.EXE.
        for (const QChar c : name)
            if (QStringLiteral("/:*?\"<>|").contains(c))
                return false;
        return dot > 0 && extensions.contains(name.mid(dot + 1), Qt::CaseInsensitive);
    };
    for (int end = line.size(); end > 0; --end) {
        if (end < line.size() && (!IsBlank(line[end]) || IsBlank(line[end - 1])))
            continue;
        if (!namesAProgramOrDocument(line.left(end)))
            continue;
        int rest = end;
        while (rest < line.size() && IsBlank(line[rest]))
            ++rest;
        return {line.left(end), line.mid(rest)};
    }
    return SplitProgramAndArguments(line);
}

SplitLine ItemProgram(const Item& item) {
    return ResolveCommandLine(item.prefix, item.commandLine);
}

QStringList SplitArguments(const QString& arguments) {
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (const QChar c : arguments) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone begins a word, so "" yields an empty argument instead of none. Quotes
            // inside a word join its pieces: a"b c"d becomes ab cd.
            inWord = true;
        } else if (IsBlank(c) && !quoted) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

bool IsProgramFile(const QString& program) {
    // QFileInfo parts folders at slashes here, so backslashes are turned first; otherwise
    // C:\APP.1\RUN would seem to have an extension.
    const QString suffix = QFileInfo(QString(program).replace('\\', '/')).suffix().toUpper();
    return suffix.isEmpty() || suffix == "EXE" || suffix == "COM" || suffix == "BAT" ||
           suffix == "PIF";
}

QString WineDefaultPrefix() {
    const QString fromEnvironment = qEnvironmentVariable("WINEPREFIX");
    return fromEnvironment.isEmpty() ? QDir::homePath() + "/.wine" : fromEnvironment;
}

QString HostPathInPrefix(const QString& prefix, const QString& dosPath) {
    if (prefix.isEmpty() || !IsFullDosPath(dosPath))
        return QString();
    // A DosError, from mapping the drives or from the lookup, becomes the empty path, which the
    // callers' isFile and isDir tests take as not found.
    try {
        dos::Dos dos;
        MapItemDrives(dos, prefix);
        return dos.HostPath(dosPath);
    } catch (const dos::DosError&) {
        return QString();
    }
}

QStringList LaunchWords(const Item& item) {
    const SplitLine split = ItemProgram(item);
    QStringList words{"env", "WINEPREFIX=" + item.prefix, "wine"};
    // Wine's start opens a document through its associated program: C:\README.TXT becomes wine
    // start C:\README.TXT.
    if (!IsProgramFile(split.program))
        words << "start";
    return words << split.program << SplitArguments(split.arguments);
}

QString LaunchFolder(const Item& item) {
    QString dosFolder = item.workingDir;
    if (dosFolder.isEmpty()) {
        const QString program = ItemProgram(item).program;
        // A program named without its full path says nothing of its folder, so the result is
        // empty.
        if (!IsFullDosPath(program))
            return QString();
        dosFolder = DosFolderOf(program);
    }
    const QString host = HostPathInPrefix(item.prefix, dosFolder);
    return QFileInfo(host).isDir() ? QDir::cleanPath(host) : QString();
}

// index must not be null and is set even when the result is empty. The item's icon number belongs
// to its icon path; without one, icon 0 of the program is used.
QString IconSource(const Item& item, int* index) {
    *index = item.iconPath.isEmpty() ? 0 : item.iconIndex;
    const QString dosFile = item.iconPath.isEmpty() ? ItemProgram(item).program : item.iconPath;
    const QString host = HostPathInPrefix(item.prefix, dosFile);
    return QFileInfo(host).isFile() ? host : QString();
}

} // namespace progman
