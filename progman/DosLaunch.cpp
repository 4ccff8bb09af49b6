// SPDX-License-Identifier: GPL-3.0-or-later
#include "DosLaunch.h"
#include "WineLaunch.h"
#include "platform/dos/Dos.h"
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace progman {

namespace {

// Finds out whether a file is a DOS program and works out the DOSBox commands that start one.
// IsDosProgram judges by the file's header. DosBoxCommands maps the item's drives, settles the
// folder to start in, and returns either the commands or a refusal with its reason; DosBoxWords
// then turns the commands into a command line. Paths inside DOSBox are built from short names,
// which DosShortName makes one path part at a time.
constexpr int HeaderSize = 64;
constexpr int NewHeaderOffset = 0x3c;

// Characters Wine does not keep in a short name it makes.
bool IsInvalidShortChar(char c) {
    return static_cast<unsigned char>(c) > 0x7f || QByteArray("*?<>|\"+=,;[] ~.").contains(c);
}

// A name DOS holds as it stands: at most 8 characters, a dot and 3 more, none
// of them outside ASCII or among the characters DOS names cannot hold.
bool IsDosName(const QByteArray& name) {
    // Twelve is 8 characters, a dot and 3 more.
    if (name.isEmpty() || name.size() > 12 || name.startsWith('.'))
        return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) > 0x7f || QByteArray("*?<>|\"+=,;[] :/\\").contains(c))
            return false;
    }
    const int dot = name.indexOf('.');
    if (dot < 0)
        return name.size() <= 8;
    // One dot at most, with up to 8 characters before it and 3 after: in "README.TXT" the dot is
    // at 6 and 10 - 6 - 1 leaves 3.
    return name.indexOf('.', dot + 1) < 0 && dot <= 8 && name.size() - dot - 1 <= 3;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

// Builds up to four characters of the name, "~" up to five, three hash characters, and up to three
// of the extension: "a.html" gives "A~~~~", the hash characters and ".HTM". Letters are lowered
// for the hash, so ASCII case does not change it. The name must not be empty, as back() is read.
QByteArray HashedShortName(const QByteArray& name) {
    static const char hashChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    quint16 hash = 0xbeef;
    for (int i = 0; i + 1 < name.size(); ++i)
        hash = quint16((hash << 3) ^ (hash >> 5) ^ quint8(LowerAscii(name[i])) ^
                       (quint8(LowerAscii(name[i + 1])) << 8));
    hash = quint16((hash << 3) ^ (hash >> 5) ^ quint8(LowerAscii(name.back())));
    int extension = -1; // the last dot, not the first character nor the last
    for (int i = 1; i + 1 < name.size(); ++i) {
        if (name[i] == '.')
            extension = i;
    }
    QByteArray shortName;
    for (int i = 0; i < 4 && i < name.size() && i != extension; ++i)
        shortName += IsInvalidShortChar(name[i]) ? '_' : UpperAscii(name[i]);
    while (shortName.size() < 5)
        shortName += '~';
    // Each character takes five bits of the hash, which picks one of the 32 in hashChars; the top
    // bit goes unused.
    shortName += hashChars[(hash >> 10) & 0x1f];
    shortName += hashChars[(hash >> 5) & 0x1f];
    shortName += hashChars[hash & 0x1f];
    if (extension >= 0) {
        shortName += '.';
        for (const char c : name.mid(extension + 1, 3))
            shortName += IsInvalidShortChar(c) ? '_' : UpperAscii(c);
    }
    return shortName;
}

// A line of DOSBox's start-up batch: '%' stands for itself only doubled.
QString BatchText(const QString& text) {
    return QString(text).replace('%', "%%");
}

// "\A\B" by short names, of a full DOS path spelled as on disk; "\" for a root.
QString ShortFolder(const QString& dosPath) {
    QString folder;
    // Skips the drive, colon and backslash, so "C:\A\B" is split into A and B.
    for (const QString& name : dosPath.mid(3).split('\\', Qt::SkipEmptyParts))
        folder += "\\" + DosShortName(name);
    return folder.isEmpty() ? QString("\\") : folder;
}

QString ParentOf(const QString& dosPath) {
    const int slash = dosPath.lastIndexOf('\\');
    // A backslash at index 2 belongs to the root, so the parent of "C:\GAMES" is "C:\" with its
    // backslash, while that of "C:\A\B.EXE" is "C:\A".
    return slash <= 2 ? dosPath.left(3) : dosPath.left(slash);
}

// Why the argument text cannot reach a DOS program through DOSBox; empty if it can.
QString TailRefusal(const QString& arguments) {
    for (const QChar c : arguments) {
        if (c == '<' || c == '>' || c == '|')
            return QString("its arguments hold \"%1\", which DOSBox takes as a redirection").arg(c);
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return QString("its arguments hold \"%1\", which a DOS program cannot be "
                           "given from a menu entry")
                .arg(c);
    }
    // The blank between program and arguments counts as part of the tail, hence the one added here
    // and the one taken off in the message.
    if (!arguments.isEmpty() && arguments.size() + 1 > MaxDosTail)
        return QString("its arguments are %1 characters long; DOS takes %2")
            .arg(arguments.size())
            .arg(MaxDosTail - 1);
    return QString();
}

// Why a drive's folder cannot be mounted in DOSBox; empty if it can.
QString MountRefusal(QChar letter, const QString& hostFolder) {
    if (letter == 'Z')
        return "its drive Z: is DOSBox's own";
    // The folder is put between double quotes in the mount command, so a quote in it would end the
    // path early.
    if (hostFolder.contains('"'))
        return "the folder of its drive " + QString(letter) + ": holds a double quote";
    for (const QChar c : hostFolder) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return "the folder of its drive " + QString(letter) + ": holds a control character";
    }
    return QString();
}

DosBoxStart Refused(const QString& why) {
    return {{}, why};
}

} // namespace

bool IsDosProgram(const QString& hostFile) {
    QFile file(hostFile);
    if (!QFileInfo(hostFile).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(HeaderSize);
    // A COM program has no header to go by, so only its suffix tells; an "MZ" file counts whatever
    // its suffix.
    if (!head.startsWith("MZ"))
        return QFileInfo(hostFile).suffix().compare("COM", Qt::CaseInsensitive) == 0;
    if (head.size() < HeaderSize)
        return false;
    const quint32 newHeader = qFromLittleEndian<quint32>(head.constData() + NewHeaderOffset);
    // No second header within the file means a plain DOS program.
    if (newHeader == 0 || newHeader >= quint64(file.size()) || !file.seek(newHeader))
        return true;
    const QByteArray signature = file.read(2);
    // These signatures mark Windows and OS/2 programs, whose DOS part is only a stub.
    return signature != "PE" && signature != "NE" && signature != "LX";
}

QString DosShortName(const QString& hostName) {
    const QByteArray name = QFile::encodeName(hostName);
    if (name.isEmpty())
        return QString();
    if (IsDosName(name))
        return QString::fromLatin1(name).toUpper();
    return QString::fromLatin1(HashedShortName(name));
}

DosBoxStart DosBoxCommands(const Item& item) {
    const SplitLine split = ItemProgram(item);
    dos::Dos dos;
    MapItemDrives(dos, item.prefix);
    const QString program = dos.OnDiskPath(split.program);
    if (!IsFullDosPath(program))
        return Refused("its program " + split.program + " is not named with its drive and folder");
    QString folder = ParentOf(program);
    // The item's own folder counts only if it exists in the prefix; otherwise the program's folder
    // stays.
    if (!item.workingDir.isEmpty() &&
        QFileInfo(HostPathInPrefix(item.prefix, item.workingDir)).isDir())
        folder = dos.OnDiskPath(item.workingDir);
    // The respelled working folder may still lack a drive, and the lines below read its first
    // character as one.
    if (!IsFullDosPath(folder))
        folder = ParentOf(program);
    if (const QString why = TailRefusal(split.arguments); !why.isEmpty())
        return Refused(why);

    // C: always where the prefix has it, the program's and the folder's drives too.
    const QChar programDrive = program[0].toUpper();
    const QChar folderDrive = folder[0].toUpper();
    QStringList commands;
    QList<QChar> mounted;
    for (const QChar letter : {QChar('C'), programDrive, folderDrive}) {
        // With program and folder both on C: only one mount is made.
        if (mounted.contains(letter))
            continue;
        const bool needed = letter == programDrive || letter == folderDrive;
        const QString host = dos.HostFolderOf(letter);
        QString why = MountRefusal(letter, host);
        if (why.isEmpty() && !QFileInfo(host).isDir())
            why = "its drive " + QString(letter) + ": is not in the prefix";
        if (!why.isEmpty()) {
            // A drive the program or its folder is on must be mounted; C: for its own sake is just
            // passed over.
            if (needed)
                return Refused(why);
            continue;
        }
        commands << "mount " + QString(letter.toLower()) + " \"" + BatchText(host) + "\"";
        mounted << letter;
    }
    // In DOS, cd does not change the current drive, so the drive is switched first.
    commands << QString(folderDrive) + ":";
    commands << "cd " + ShortFolder(folder);
    // In its own folder the program runs by its bare short name, elsewhere by drive and full short
    // path. Case is ignored, as DOS paths do not tell it apart.
    const bool inItsFolder = ParentOf(program).compare(folder, Qt::CaseInsensitive) == 0;
    QString run = inItsFolder ? DosShortName(program.section('\\', -1))
                              : QString(programDrive) + ":" + ShortFolder(program);
    if (!split.arguments.isEmpty())
        run += " " + BatchText(split.arguments);
    commands << run << "exit";
    // One to three mounts, the drive, cd, the program and exit make five to seven commands.
    if (commands.size() > MaxDosBoxCommands)
        return Refused(QString("it needs %1 DOSBox commands; DOSBox runs %2")
                           .arg(commands.size())
                           .arg(MaxDosBoxCommands));
    return {commands, QString()};
}

QStringList DosBoxWords(const DosBoxStart& start) {
    QStringList words{"dosbox", "-conf", "/dev/null"};
    // Each command gets its own "-c", and DOSBox runs them in the order given, so the mounts must
    // stay ahead of the rest.
    for (const QString& command : start.commands)
        words << "-c" << command;
    return words;
}

} // namespace progman
