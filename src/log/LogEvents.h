// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The install log's events, one struct per kind, as the parts of the run hand
// them to the log and as the log hands them to its watchers. Their members are
// the lines' members (docs/install-log.md); the file writer alone turns them
// into JSON. A new kind: a struct here, an entry in LogEvent, its line in
// InstallLog.cpp (FieldsOf) and its row in docs/install-log.md.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace installlog {

// The Choose Files dialog's marks before each maker name.
inline constexpr QLatin1StringView ChosenMark("  X  ");
inline constexpr QLatin1StringView NotChosenMark("     ");

struct StartEvent {
    QString version;
};

// A message box, answered by whoever answers it.
struct BoxEvent {
    QString title, text, icon, buttons, answer;
};

// A press of a button of the path dialog (form "PathDlg").
struct PathDialogEvent {
    QString caption, first;
    std::optional<QString> second; // nullopt: its row is hidden
    QString button;
};

// A press of a button of the Choose Files dialog (form "StpChooF").
struct ChooseDialogEvent {
    QStringList lines; // as shown: a mark, then the maker name
    QString button;

    static bool IsChosen(const QString& line) { return line.startsWith(ChosenMark); }
    static QString MakerName(const QString& line) { return line.mid(ChosenMark.size()).trimmed(); }
};

// A file or folder operation; error 0 when it worked.
struct FileEvent {
    QString op; // copy, unpack, delete, mkdir, write
    QString path;
    QString from;   // empty: the operation has no source
    int error = 0;  // the runtime's error number
    QString reason; // empty: the failing part gave none
    // What a copy wrote, where the operation knows it: the file's size, time
    // and content hash as they stand on the disk after it. Not in the log's line.
    struct Written {
        qint64 size = 0;
        qint64 modifiedMs = 0; // milliseconds since 1970 UTC
        QByteArray contentHash;
    };
    std::optional<Written> written;

    bool Failed() const { return error != 0 || !reason.isEmpty(); }
};

// An entry of a medium that is not installed and never opened (a link back
// into its own folder or out of the medium, a name a DOS name cannot hold, a
// named pipe), with the reason.
struct LeftOutEvent {
    QString path; // the entry's DOS path on the medium
    QString reason;
};

// A Program Manager request as the shell makes it: its kind and arguments, and
// the execute string they form.
struct DdeRequest {
    enum class Kind { CreateGroup, ReplaceItem, AddItem, ShowGroup, DeleteGroup, DeleteItem };
    Kind kind;
    QStringList arguments;

    static DdeRequest CreateGroup(const QString& groupTitle, const QString& groupFile) {
        return {Kind::CreateGroup, {groupTitle, groupFile}};
    }
    static DdeRequest ReplaceItem(const QString& itemTitle) {
        return {Kind::ReplaceItem, {itemTitle}};
    }
    static DdeRequest AddItem(const QString& commandLine, const QString& itemTitle) {
        return {Kind::AddItem, {commandLine, itemTitle, QString(), QString(), QString()}};
    }
    // What --uninstall asks for each group its installs created.
    static DdeRequest DeleteGroup(const QString& groupTitle) {
        return {Kind::DeleteGroup, {groupTitle}};
    }
    // What --uninstall asks for an item of its own in a group another install keeps:
    // the title and the command line, as the install's AddItem gave them.
    static DdeRequest DeleteItem(const QString& itemTitle, const QString& commandLine) {
        return {Kind::DeleteItem, {itemTitle, commandLine}};
    }
    // showCommand as the request writes it, blanks included.
    static DdeRequest ShowGroup(const QString& groupName, const QString& showCommand) {
        return {Kind::ShowGroup, {groupName, showCommand}};
    }
    QString Execute() const; // "[CreateGroup(VokandWIN,VokandW.GRP)]"
};

struct DdeEvent {
    DdeRequest request;
    QString result; // ok, refused, timeout, no-server

    bool Ok() const { return result == QLatin1StringView("ok"); }
};

// Something --uninstall left in place on purpose, and why.
struct KeptEvent {
    QString path; // a DOS path, or "the Program Manager group T"
    QString reason;
};

// The source's drive cannot be read because it names no medium at all: the
// letter is not mapped to a host folder, or its folder does not exist.
struct DriveEvent {
    enum class Problem { Unmapped, MissingFolder };
    QString drive; // "A:"
    Problem problem;
    QString host; // the mapped folder; empty when unmapped
    QString hint; // what to do about it, in words; empty: none given

    static constexpr const char* ProblemName(Problem p) {
        return p == Problem::Unmapped ? "unmapped" : "missing-folder";
    }
};

// A disk of the drive's set (--next-disk) that was put in the drive and could
// not be read when the run stopped copying there: none of its files were
// installed.
struct DiskEvent {
    QString drive;  // "A:"
    QString host;   // the disk's host folder
    QString reason; // why it could not be read, in the runtime's words
};

struct TraceEvent {
    QString value;
};

struct EndEvent {
    int code;
};

using LogEvent =
    std::variant<StartEvent, BoxEvent, PathDialogEvent, ChooseDialogEvent, FileEvent, LeftOutEvent,
                 DdeEvent, DriveEvent, DiskEvent, KeptEvent, TraceEvent, EndEvent>;

} // namespace installlog
