// SPDX-License-Identifier: GPL-3.0-or-later
#include "uninstall/UninstallGroups.h"
#include "log/InstallLog.h"
#include "platform/dde/Link.h"
#include "uninstall/Uninstall.h"
#include <optional>

// The uninstall's requests to the Program Manager: the groups its installs made.
namespace manifest {

namespace {

using installlog::DdeRequest;

constexpr const char* ProgManTopic = "ProgMan|Progman";
constexpr int PumpsAfterOpening = 10;

QString GroupName(const QString& title) {
    return "the Program Manager group " + title;
}

// Whether another program directory's install in the prefix has items in the
// group: then the group stays for it.
bool ItemsOfAnotherInstall(const UninstallRun& run, const QString& title) {
    for (const StoredManifest& other : run.store->All()) {
        if (other.file == run.manifestFile || !other.unreadable.isEmpty())
            continue;
        for (const GroupRecord& g : other.manifest.groups)
            if (g.title.compare(title, Qt::CaseInsensitive) == 0 && !g.items.empty())
                return true;
    }
    return false;
}

// The installed file an item's command line starts, if it is one of the
// manifest's: "C:\VOKANDW\VOKANDW.EXE /demo" starts C:\VOKANDW\VOKANDW.EXE.
const FileRecord* TargetOf(const Manifest& manifest, const QString& command) {
    QString line = command.trimmed();
    if (line.startsWith('"'))
        line = line.mid(1);
    const FileRecord* target = nullptr;
    for (const FileRecord& record : manifest.files) {
        if (!line.startsWith(record.path, Qt::CaseInsensitive))
            continue;
        const QChar next = line.size() > record.path.size() ? line[record.path.size()] : QChar(' ');
        if ((next == ' ' || next == '"') && (!target || record.path.size() > target->path.size()))
            target = &record;
    }
    return target;
}

// An item whose program the uninstall left on the disk (a file the user
// changed, one it could not remove) still starts it; every other item of this
// install goes with the install. A program gone already has no result.
bool TargetStays(const UninstallRun& run, const ItemRecord& item) {
    const FileRecord* target = TargetOf(run.manifest, item.command);
    if (!target)
        return false;
    for (const Result& result : run.results)
        if (!result.folder && SamePath(result.path, target->path))
            return result.outcome != Outcome::Removed;
    return false;
}

class ProgramManager {
  public:
    explicit ProgramManager(UninstallRun& run) : run_(run) {}
    ~ProgramManager() {
        if (open_)
            link_.SetLinkMode(0);
    }

    bool Open(const DdeRequest& first) {
        link_.LinkTopic = ProgManTopic;
        try {
            link_.SetLinkMode(2);
        } catch (const dde::DdeError& e) {
            run_.log.Add(installlog::DdeEvent{first, dde::FailureName(e.failure())});
            return false;
        }
        open_ = true;
        for (int i = 0; i < PumpsAfterOpening && run_.pumpEvents; ++i)
            run_.pumpEvents();
        link_.LinkTimeout = 100;
        return true;
    }

    // The request's outcome; logged unless it is a refused probe.
    std::optional<dde::Failure> Send(const DdeRequest& request, bool logRefusal = true) {
        try {
            link_.LinkExecute(request.Execute());
        } catch (const dde::DdeError& e) {
            if (logRefusal || e.failure() != dde::Failure::Refused)
                run_.log.Add(installlog::DdeEvent{request, dde::FailureName(e.failure())});
            return e.failure();
        }
        run_.log.Add(installlog::DdeEvent{request, "ok"});
        return std::nullopt;
    }

  private:
    UninstallRun& run_;
    dde::Link link_;
    bool open_ = false;
};

void Failed(UninstallRun& run, const QString& title, dde::Failure failure) {
    run.failed << GroupName(title) + ": " + dde::FailureName(failure);
}

// The group stays for another install: only this install's items go, those
// whose targets are gone. An item that is gone already is as the request leaves it.
void DeleteOwnItems(UninstallRun& run, ProgramManager& progman, const GroupRecord& group) {
    for (const ItemRecord& item : group.items) {
        if (TargetStays(run, item))
            continue;
        const std::optional<dde::Failure> failure =
            progman.Send(DdeRequest::DeleteItem(item.title, item.command), false);
        if (failure && *failure != dde::Failure::Refused) {
            Failed(run, group.title, *failure);
            return;
        }
    }
    run.kept << GroupName(group.title) + " (another program directory's install has items in it)";
}

void TakeGroup(UninstallRun& run, const GroupRecord& group) {
    const DdeRequest deletion = DdeRequest::DeleteGroup(group.title);
    ProgramManager progman(run);
    if (!progman.Open(deletion)) {
        run.failed << GroupName(group.title) + ": no Program Manager answers";
        return;
    }
    // ShowGroup is refused only for a group the Program Manager does not have:
    // one deleted already (by a run killed after its DeleteGroup) is done.
    const std::optional<dde::Failure> shown =
        progman.Send(DdeRequest::ShowGroup(group.title, "1"), false);
    if (shown == dde::Failure::Refused) {
        run.groupsDeleted << group.title;
        return;
    }
    if (shown) {
        Failed(run, group.title, *shown);
        return;
    }
    if (ItemsOfAnotherInstall(run, group.title)) {
        DeleteOwnItems(run, progman, group);
        return;
    }
    const std::optional<dde::Failure> deleted = progman.Send(deletion);
    if (deleted)
        Failed(run, group.title, *deleted);
    else
        run.groupsDeleted << group.title;
}

} // namespace

void DeleteGroups(UninstallRun& run) {
    for (const GroupRecord& group : run.manifest.groups)
        TakeGroup(run, group);
}

} // namespace manifest
