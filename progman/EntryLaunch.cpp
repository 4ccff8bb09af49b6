// SPDX-License-Identifier: GPL-3.0-or-later
#include "EntryLaunch.h"
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace progman {

// Turns a desktop entry file into a running program. ReadEntryLaunch picks the Exec, Path and
// TryExec values out of the [Desktop Entry] group and undoes two layers of quoting in a fixed
// order: the string escapes first, then, for Exec, the double quotes and field codes. StartEntry
// takes the result and starts the program detached. Nothing is kept between calls, so each read
// sees the file as it is then.
QString UnescapeDesktopValue(const QString& value) {
    QString text;
    for (int i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and stays. An unknown pair such as \"
        // keeps its backslash, which SplitExecValue still needs inside quotes.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == 's')
            text += ' ';
        else if (next == 'n')
            text += '\n';
        else if (next == 't')
            text += '\t';
        else if (next == 'r')
            text += '\r';
        else if (next == '\\')
            text += '\\';
        else
            text += QString('\\') + next;
    }
    return text;
}

namespace {

bool IsQuotedEscape(QChar c) {
    return c == '"' || c == '`' || c == '$' || c == '\\';
}

} // namespace

QStringList SplitExecValue(const QString& exec) {
    QStringList words;
    QString word;
    bool inWord = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == ' ' || c == '\t') {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == '"') {
            // Set even when nothing stands between the quotes, so that "" gives an empty argument
            // instead of none. Text touching the quotes joins the word: a"b c"d is the one word ab
            // cd.
            inWord = true;
            for (++i; i < exec.size() && exec[i] != '"'; ++i) {
                if (exec[i] == '\\' && i + 1 < exec.size() && IsQuotedEscape(exec[i + 1]))
                    ++i;
                // Of two percent signs the first is added and the second stepped over; a single
                // one inside quotes is kept.
                word += exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%' ? exec[i++]
                                                                                    : exec[i];
            }
            if (i >= exec.size())
                return {};
        } else if (c == '%' && i + 1 < exec.size()) {
            // %% is a percent sign; the other field codes stand for files and
            // URLs the window never hands over, and a word of one alone goes.
            if (exec[++i] == '%') {
                word += '%';
                inWord = true;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

std::optional<EntryLaunch> ReadEntryLaunch(const QString& desktopFile) {
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    EntryLaunch launch;
    bool inEntry = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('[')) {
            inEntry = line.trimmed() == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.startsWith('#') || !line.contains('='))
            continue;
        const QString key = line.section('=', 0, 0).trimmed();
        // Only the first '=' splits the line, so an argument such as --mode=fast stays whole.
        const QString value = UnescapeDesktopValue(line.section('=', 1).trimmed());
        if (key == "Exec")
            launch.words = SplitExecValue(value);
        else if (key == "Path")
            launch.folder = value;
        else if (key == "TryExec")
            launch.tryExec = value;
    }
    if (launch.words.isEmpty())
        return std::nullopt;
    return launch;
}

// The word list must not be empty, since its first word is the program; ReadEntryLaunch returns no
// launch without one. The error pointer may be null.
bool StartEntry(const EntryLaunch& launch, QString* error) {
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!launch.tryExec.isEmpty() && QStandardPaths::findExecutable(launch.tryExec).isEmpty())
        return fail(launch.tryExec + " is not installed");
    QProcess process;
    process.setProgram(launch.words.first());
    process.setArguments(launch.words.mid(1));
    process.setWorkingDirectory(launch.folder);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        return fail(launch.words.first() + ": " + process.errorString());
    return true;
}

} // namespace progman
