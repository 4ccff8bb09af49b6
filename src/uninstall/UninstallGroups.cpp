#include "uninstall/UninstallGroups.h"
#include "log/InstallLog.h"
#include "platform/dde/Link.h"
#include "uninstall/Uninstall.h"

// The uninstall's requests to the Program Manager: the groups its installs made.
namespace manifest {

namespace {

constexpr const char* ProgManTopic = "ProgMan|Progman";
constexpr int PumpsAfterOpening = 10;

QString Named(const QString& path, const QString& why) {
    return path + " (" + why + ")";
}

// Another program directory's manifest that created the same group keeps it.
bool GroupOfAnotherInstall(const UninstallRun& run, const QString& title) {
    for (const QString& file : ManifestFiles(run.prefix)) {
        if (file == run.manifestFile)
            continue;
        Manifest other;
        if (!ReadManifest(file, other))
            continue;
        for (const GroupRecord& g : other.groups)
            if (g.title.compare(title, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

// Whether the Program Manager still has the group after it refused to delete
// it: ShowGroup is refused only for a group it does not have.
bool GroupStillThere(UninstallRun& run, dde::Link& link, const QString& title) {
    const installlog::DdeRequest show = installlog::DdeRequest::ShowGroup(title, "1");
    try {
        link.LinkExecute(show.Execute());
        run.log.Add(installlog::DdeEvent{show, "ok"});
        return true;
    } catch (const dde::DdeError& e) {
        run.log.Add(installlog::DdeEvent{show, dde::FailureName(e.failure())});
        return e.failure() != dde::Failure::Refused;
    }
}

// DeleteGroup through the same link as the install's CreateGroup. A group the
// Program Manager no longer has (a run killed after deleting it) is refused,
// which leaves it as gone as the request would; a refusal for a group it still
// has is a failure.
void DeleteGroup(UninstallRun& run, const GroupRecord& group) {
    const installlog::DdeRequest request = installlog::DdeRequest::DeleteGroup(group.title);
    const QString command = request.Execute();
    dde::Link link;
    link.LinkTopic = ProgManTopic;
    try {
        link.SetLinkMode(2);
    } catch (const dde::DdeError& e) {
        run.log.Add(installlog::DdeEvent{request, dde::FailureName(e.failure())});
        run.failed << "the Program Manager group " + group.title + ": no Program Manager answers";
        return;
    }
    for (int i = 0; i < PumpsAfterOpening && run.pumpEvents; ++i)
        run.pumpEvents();
    link.LinkTimeout = 100;
    try {
        link.LinkExecute(command);
        run.log.Add(installlog::DdeEvent{request, "ok"});
        run.groupsDeleted << group.title;
    } catch (const dde::DdeError& e) {
        run.log.Add(installlog::DdeEvent{request, dde::FailureName(e.failure())});
        if (e.failure() != dde::Failure::Refused || GroupStillThere(run, link, group.title))
            run.failed << "the Program Manager group " + group.title + ": " +
                              dde::FailureName(e.failure());
    }
    link.LinkTimeout = 50;
    link.SetLinkMode(0);
}

} // namespace

void DeleteGroups(UninstallRun& run) {
    for (const GroupRecord& group : run.manifest.groups) {
        if (GroupOfAnotherInstall(run, group.title)) {
            run.kept << Named("the Program Manager group " + group.title,
                              "another program directory's install made it too");
            continue;
        }
        DeleteGroup(run, group);
    }
}

} // namespace manifest
