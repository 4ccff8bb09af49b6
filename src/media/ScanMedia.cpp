// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/ScanMedia.h"
#include "log/InstallLog.h"
#include "media/ChassisFiles.h"
#include "platform/dos/Dos.h"
#include "setup/ProductCatalogue.h"
#include "setup/Progress.h"
#include "setup/SetupRuntime.h"
#include "setup/VokSetup1.h"
#include <limits>
#include <optional>
#include <vector>

namespace {

void TestProductName(SetupState& state, const QString& name, const QString& upper) {
    if (MarkProductName(state, upper))
        return;
    // An old main program name; the user is told which file is on the medium.
    if (upper == u"VOKAND.EXE")
        MsgBox(state, name, vbOKOnly, QString());
}

bool IsChassisDataName(const QString& upper) {
    return (upper.startsWith(u"C-") || upper.startsWith(u"A-")) && upper.endsWith(u"CHC");
}

void TestChassisData(SetupState& state, const QString& name, const QString& upper) {
    if (!IsChassisDataName(upper))
        return;
    state.ProductFlags.HasChassisData = 1;
    // The two fixed names are copied whatever the user chooses; they are never
    // offered. The comparison takes case into account.
    if (name == u"A-DEFRIG.CHC" || name == u"C-XXX.CHC")
        return;
    if (state.ChassisFileLast == std::numeric_limits<int16_t>::max()) {
        TraceNote(state, "chassis file list full: " + name);
        return;
    }
    ++state.ChassisFileLast;
    ChassisMakerName(state, state.ChassisFileLast, name);
}

// The walk of one medium: its root with every link followed, and the folders
// on the way from the root down to the one in hand, by identity and by name.
struct MediumWalk {
    QString rootHost;
    QString rootPath;
    std::vector<dos::Dos::Identity> onPath;
    std::vector<QString> onPathNames; // their paths as the walk built them
};

struct Subfolder {
    QString name;
    dos::Dos::Identity identity;
};

// An entry of the medium that is not installed: named in the log (and so on
// standard error), and kept from the copy pass.
void ReportLeftOut(SetupState& state, const QString& path, const QString& name,
                   const QString& reason) {
    QString shown = state.sys.dos.OnDiskPath(path);
    if (!shown.endsWith('\\'))
        shown += '\\';
    state.sys.log.LeftOut(shown + name, reason);
    state.LeftOutOfMedium.insert(path + name);
}

bool LiesWithin(const QString& hostPath, const QString& root) {
    if (root.isEmpty() || hostPath.isEmpty())
        return false;
    if (hostPath == root || root == "/")
        return true;
    return hostPath.startsWith(root.endsWith('/') ? root : root + '/');
}

// A link whose target lies outside the medium's root is never followed.
QString LinkLeavingTheMedium(SetupState& state, const MediumWalk& walk, const QString& path) {
    const QString target = state.sys.dos.RealHostPath(path);
    if (LiesWithin(target, walk.rootHost))
        return QString();
    return "a link to " + (target.isEmpty() ? QString("a place that cannot be told") : target) +
           ", outside the medium " + walk.rootPath;
}

// A folder already on the way down from the root (a link to "." or "..") is
// never entered again.
QString FolderOnItsOwnPath(SetupState& state, const MediumWalk& walk,
                           const dos::Dos::Identity& identity) {
    for (size_t i = 0; i < walk.onPath.size(); ++i)
        if (walk.onPath[i] == identity)
            return "a link back into " + state.sys.dos.OnDiskPath(walk.onPathNames[i]) +
                   ", a folder on its own path";
    return QString();
}

// What the listing leaves out of a folder (names a DOS name cannot hold, named
// pipes, sockets, devices, links to nothing) is named, once per folder walked.
void ReportWhatTheListingLeavesOut(SetupState& state, const QString& path) {
    for (const dos::Dos::LeftOutEntry& entry : state.sys.dos.LeftOutOfListing(path))
        ReportLeftOut(state, path, entry.name, entry.reason);
}

// One listed name. False when it is left out of the medium.
bool TakeEntry(SetupState& state, const MediumWalk& walk, const QString& path, const QString& name,
               std::optional<dos::Dos::Identity>& folder) {
    dos::Dos& dos = state.sys.dos;
    const bool link = dos.DirIsLink();
    const bool listedFolder = dos.DirIsFolder();
    if (link) {
        if (const QString why = LinkLeavingTheMedium(state, walk, path + name); !why.isEmpty()) {
            ReportLeftOut(state, path, name, why);
            return false;
        }
    }
    if (!listedFolder)
        return true;
    // The identity also finds a medium gone since it was listed (an error).
    const dos::Dos::Identity identity = dos.DirIdentity();
    if (!identity.folder)
        return true;
    if (const QString why = FolderOnItsOwnPath(state, walk, identity); !why.isEmpty()) {
        ReportLeftOut(state, path, name, why);
        return false;
    }
    folder = identity;
    return true;
}

void ScanFolder(SetupState& state, MediumWalk& walk, const QString& path) {
    VokSetup1& main = state.main();
    main.PicM.SetDrawColor(QColor(0, 255, 0));

    std::vector<Subfolder> subdirectories;
    QString previousUpper; // the listing is in upper-cased name order: twins stand together
    for (QString name = state.sys.dos.Dir(path, dos::Directory); !name.isEmpty();
         name = state.sys.dos.Dir()) {
        PumpEvents(state);
        const QString upper = state.sys.dos.DirUpperName();
        const bool dots = name == "." || name == "..";
        std::optional<dos::Dos::Identity> folder;
        if (!dots && !TakeEntry(state, walk, path, name, folder))
            continue;
        // A later case twin is not installed (the copy pass says so): it adds
        // no chassis file and its folder is not walked.
        const bool laterTwin = !dots && upper == previousUpper;
        if (!dots)
            previousUpper = upper;
        TestProductName(state, name, upper);
        if (!laterTwin)
            TestChassisData(state, name, upper);
        if (dots)
            continue;
        StepProgress(state);
        if (folder) {
            if (!laterTwin)
                subdirectories.push_back({name, *folder});
            main.List1.AddItem(path + name);
            main.List1.Refresh();
        }
    }
    ReportWhatTheListingLeavesOut(state, path);

    // The walk comes to these folders next, in this order: their listings are
    // read ahead while it goes down into the first.
    QStringList next;
    for (const Subfolder& sub : subdirectories)
        next.append(sub.name);
    state.sys.dos.PrefetchListings(path, next);
    for (const Subfolder& sub : subdirectories) {
        walk.onPath.push_back(sub.identity);
        walk.onPathNames.push_back(path + sub.name);
        ScanFolder(state, walk, path + sub.name + "\\");
        walk.onPath.pop_back();
        walk.onPathNames.pop_back();
    }
    state.ProgressTotal = state.ProgressPos;
}

} // namespace

// An entry that cannot be read (the medium removed, a drive no longer ready)
// raises dos::DosError here; it is passed on to the caller unhandled, so a
// medium is never taken as scanned when its walk did not finish.
namespace {

// What was read ahead and not used goes with the end of the walk, however it ends.
class ListingsAhead {
  public:
    explicit ListingsAhead(dos::Dos& dos) : dos_(dos) {}
    ~ListingsAhead() { dos_.StopPrefetch(); }
    ListingsAhead(const ListingsAhead&) = delete;
    ListingsAhead& operator=(const ListingsAhead&) = delete;

  private:
    dos::Dos& dos_;
};

} // namespace

void ScanMedia(SetupState& state, const QString& path) {
    const ListingsAhead ahead(state.sys.dos);
    state.LeftOutOfMedium.clear();
    MediumWalk walk;
    walk.rootHost = state.sys.dos.RealHostPath(path);
    walk.rootPath = state.sys.dos.OnDiskPath(path);
    walk.onPath.push_back(state.sys.dos.IdentityOf(path));
    walk.onPathNames.push_back(walk.rootPath);
    ScanFolder(state, walk, path);
}
