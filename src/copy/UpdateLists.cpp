#include "copy/UpdateLists.h"
#include "copy/FileHelpers.h"
#include "platform/answers/InstallLog.h"
#include "platform/dos/Dos.h"
#include "platform/text/Text.h"
#include "setup/SetupRuntime.h"
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <vector>

namespace {

constexpr const char* UpdateRecordName = "UDListLast.txt";
constexpr const char* UpdateListName = "UDList.txt";

struct UpdateEntry {
    QString Name;
    QString Date;
};

QString ShortDate(const QDate& date) {
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString ShortTime(const QTime& time) {
    return QLocale::system().toString(time, QLocale::ShortFormat);
}

// Two header lines, then records of name, date and "-". The records are read
// without a limit on their number.
std::vector<UpdateEntry> ReadListFile(SetupState& state, const QString& path) {
    std::unique_ptr<dos::TextFile> file = state.sys.dos.Open(path, dos::OpenMode::Input);
    file->ReadLine();
    file->ReadLine();
    std::vector<UpdateEntry> entries;
    while (!file->AtEnd()) {
        UpdateEntry entry;
        entry.Name = file->ReadLine();
        entry.Date = file->ReadLine();
        file->ReadLine();
        entries.push_back(std::move(entry));
    }
    file->Close();
    return entries;
}

// The stored records keep their places, each taking the date of the last new
// record of exactly its name; the new records of no stored name follow in copy
// order. Records are never removed.
std::vector<UpdateEntry> MergeEntries(const std::vector<UpdateEntry>& stored,
                                      const std::vector<UpdateEntry>& latest) {
    QHash<QString, size_t> lastOfName;
    for (size_t j = 0; j < latest.size(); ++j)
        if (!latest[j].Name.isEmpty())
            lastOfName.insert(latest[j].Name, j);

    std::vector<UpdateEntry> merged;
    merged.reserve(stored.size() + latest.size());
    QSet<QString> used;
    for (const UpdateEntry& entry : stored) {
        const auto found = lastOfName.constFind(entry.Name);
        if (found == lastOfName.constEnd()) {
            merged.push_back(entry);
            continue;
        }
        merged.push_back(latest[found.value()]);
        used.insert(entry.Name);
    }
    for (const UpdateEntry& entry : latest)
        if (!entry.Name.isEmpty() && !used.contains(entry.Name))
            merged.push_back(entry);
    return merged;
}

// Written beside the old list and put in its place only when every line is
// out, so a full disk leaves the old list whole.
void WriteListFile(SetupState& state, const QString& path,
                   const std::vector<UpdateEntry>& entries) {
    const QDateTime now = QDateTime::currentDateTime();
    std::unique_ptr<dos::TextFile> file =
        state.sys.dos.Open(path, dos::OpenMode::Output, /*replaceWhenClosed*/ true);
    file->WriteLine("last updates " + ShortDate(now.date()) + " " + ShortTime(now.time()));
    file->WriteLine("-");
    for (const UpdateEntry& entry : entries) {
        file->WriteLine(text::UCase(entry.Name));
        file->WriteLine(text::UCase(entry.Date));
        file->WriteLine("-");
    }
    file->Close();
}

} // namespace

void OpenUpdateRecord(SetupState& state, bool append) {
    const QString path = state.DestPath + UpdateRecordName;
    if (append) {
        state.UpdateRecord = state.sys.dos.Open(path, dos::OpenMode::Append);
        return;
    }
    state.UpdateRecord = state.sys.dos.Open(path, dos::OpenMode::Output);
    state.UpdateRecord->WriteLine("last updates " + ShortDate(QDate::currentDate()));
    state.UpdateRecord->WriteLine("-");
}

void CloseUpdateRecord(SetupState& state) {
    std::unique_ptr<dos::TextFile> record = std::move(state.UpdateRecord);
    if (record)
        record->Close();
}

void ReadUpdateLists(SetupState& state, const QString& directory) {
    const QString listPath = directory + UpdateListName;
    bool writing = false;
    try {
        CloseUpdateRecord(state);
        std::vector<UpdateEntry> stored;
        if (PathPresent(state, listPath))
            stored = ReadListFile(state, listPath);
        const std::vector<UpdateEntry> latest = ReadListFile(state, directory + UpdateRecordName);
        const std::vector<UpdateEntry> merged = MergeEntries(stored, latest);
        writing = true;
        WriteListFile(state, listPath, merged);
        state.sys.log.File("write", state.sys.dos.FullPath(listPath));
    } catch (const dos::DosError& e) {
        if (writing)
            state.sys.log.File("write", state.sys.dos.FullPath(listPath), QString(), e.number());
        TraceNote(state, "update list not merged: " + e.message());
    }
}
