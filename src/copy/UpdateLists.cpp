// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/UpdateLists.h"
#include "copy/FileHelpers.h"
#include "log/InstallLog.h"
#include "platform/dos/Dos.h"
#include "platform/text/Text.h"
#include "setup/SetupRuntime.h"
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <vector>

namespace {

constexpr const char* UpdateRecordName = "UDListLast.txt";
constexpr const char* UpdateListName = "UDList.txt";

struct UpdateEntry {
    QString Name;
    QString Date;
};

// The user's locale; a machine without one (the C locale, whose short forms
// spell the month and show seconds) writes them as an English system does.
QLocale UserLocale() {
    const QLocale system = QLocale::system();
    return system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                           : system;
}

QString ShortDate(const QDate& date) {
    return UserLocale().toString(date, QLocale::ShortFormat);
}

QString ShortTime(const QTime& time) {
    return UserLocale().toString(time, QLocale::ShortFormat);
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

// The stored records keep their places. A stored record takes the date of the
// last new record of exactly its name, and every new record of that name is used
// up by it, so a later stored record of the same name keeps its own date. The
// unused new records follow in copy order. Records are never removed.
std::vector<UpdateEntry> MergeEntries(const std::vector<UpdateEntry>& stored,
                                      const std::vector<UpdateEntry>& latest) {
    QHash<QString, std::vector<size_t>> unusedOfName;
    for (size_t j = 0; j < latest.size(); ++j)
        if (!latest[j].Name.isEmpty())
            unusedOfName[latest[j].Name].push_back(j);

    std::vector<UpdateEntry> merged;
    merged.reserve(stored.size() + latest.size());
    std::vector<bool> used(latest.size(), false);
    for (const UpdateEntry& entry : stored) {
        const auto found = unusedOfName.find(entry.Name);
        if (found == unusedOfName.end()) {
            merged.push_back(entry);
            continue;
        }
        for (size_t j : found.value())
            used[j] = true;
        merged.push_back(latest[found.value().back()]);
        unusedOfName.erase(found);
    }
    for (size_t j = 0; j < latest.size(); ++j)
        if (!latest[j].Name.isEmpty() && !used[j])
            merged.push_back(latest[j]);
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

// The list stays as it was (a failure while writing leaves the old list whole):
// the user is told, and the log names the list as not written.
void ReportUnmergedList(SetupState& state, const QString& listPath, const dos::DosError& e) {
    const QString list = state.sys.dos.OnDiskPath(listPath);
    state.sys.log.File("write", list, QString(), e.number());
    TraceNote(state, "update list not merged: " + e.message());
    MsgBox(state,
           "The update list " + list + " was not brought up to date: " + e.message() +
               state.LineBreak + "It stays as it was.",
           vbCritical | vbOKOnly, SetupCaption, "UpdateListNotMerged");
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
    try {
        CloseUpdateRecord(state);
        std::vector<UpdateEntry> stored;
        if (PathPresent(state, listPath))
            stored = ReadListFile(state, listPath);
        const std::vector<UpdateEntry> latest = ReadListFile(state, directory + UpdateRecordName);
        const std::vector<UpdateEntry> merged = MergeEntries(stored, latest);
        WriteListFile(state, listPath, merged);
        state.sys.log.File("write", state.sys.dos.OnDiskPath(listPath));
    } catch (const dos::DosError& e) {
        ReportUnmergedList(state, listPath, e);
    }
}
