// SPDX-License-Identifier: GPL-3.0-or-later
#include "uninstall/Uninstall.h"
#include "log/InstallLog.h"
#include "platform/answers/Answers.h"
#include "platform/beneath/Beneath.h"
#include "platform/dos/Dos.h"
#include "uninstall/UninstallGroups.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace manifest {

namespace {

constexpr const char* Caption = "VokandConsultation  Setup";
constexpr const char* LineBreak = "\n\r";
constexpr int NamedInBox = 12; // more kept files are counted, not named
// The settings files the installer writes by name; no other file outside the
// folders of an install is ever its own.
const QStringList SettingsNames{"VOKANDW.INI", "VOKHRDW.DAT", "VOKHRDW2.DAT"};
// VokSetup's own temporaries, written beside a file and renamed into place.
constexpr const char* TemporaryStart = ".~vok-";
constexpr const char* TemporaryEnd = ".tmp";

// ---- DOS paths as places: a drive and the names below its root ------------------

struct Place {
    QChar drive;
    QStringList parts; // without "." and ".."
    QString Text() const { return QString(drive) + ":\\" + parts.join('\\'); }
    QString Key() const { return Text().toUpper(); }
    Place Parent() const { return {drive, parts.mid(0, parts.size() - 1)}; }
};

// The place a full DOS path names, "." and ".." resolved; empty with why when
// it is no full DOS path or climbs above its drive's root.
std::optional<Place> PlaceOf(const QString& path, QString& why) {
    if (path.size() < 3 || !path[0].isLetter() || path[0].unicode() > 127 || path[1] != ':' ||
        path[2] != '\\') {
        why = "not a full DOS path";
        return std::nullopt;
    }
    for (const QChar c : path)
        if (c == '/' || c.unicode() < 32) {
            why = "not a DOS path";
            return std::nullopt;
        }
    Place place{path[0].toUpper(), {}};
    for (const QString& part : path.mid(3).split('\\', Qt::SkipEmptyParts)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (place.parts.isEmpty()) {
                why = "it climbs above the root of drive " + QString(place.drive) + ":";
                return std::nullopt;
            }
            place.parts.removeLast();
            continue;
        }
        place.parts << part;
    }
    return place;
}

// Whether inner is outer or lies below it.
bool Within(const Place& inner, const Place& outer) {
    if (inner.drive != outer.drive || inner.parts.size() < outer.parts.size())
        return false;
    for (qsizetype i = 0; i < outer.parts.size(); ++i)
        if (inner.parts[i].compare(outer.parts[i], Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

bool SamePlace(const Place& a, const Place& b) {
    return a.parts.size() == b.parts.size() && Within(a, b);
}

// ---- Where the records of one manifest may lie --------------------------------

class Bounds {
  public:
    explicit Bounds(const UninstallRun& run) : run_(run) {
        QString why;
        if (const auto windows = PlaceOf(run.dos.WindowsDirectory(), why))
            windows_ = *windows;
        AddRoot(run.manifest.programDir);
        for (const QString& root : run.manifest.roots)
            AddRoot(root);
        if (run.manifest.version < 2)
            AddFormerRoots();
        for (const QString& file : run.manifest.settingsFiles)
            if (const auto place = PlaceOf(file, why); place && IsSettingsName(*place))
                settings_.push_back(*place);
    }

    // The place of a record inside the bounds, or empty with why it is refused.
    std::optional<Place> Honoured(const QString& path, bool folder, bool settingsKind,
                                  QString& why) const {
        const auto place = PlaceOf(path, why);
        if (!place)
            return std::nullopt;
        if (const QString drive = DriveProblem(place->drive); !drive.isEmpty()) {
            why = drive;
            return std::nullopt;
        }
        for (const Place& root : roots_)
            if (Within(*place, root) && (folder || !SamePlace(*place, root)))
                return place;
        if (!folder && IsSettingsFile(*place, settingsKind))
            return place;
        why = "outside the folders this install wrote in";
        return std::nullopt;
    }

    // A file named name in the folder at folder: the same rule as Honoured,
    // with the folder's place worked out once for all of its files.
    bool HonouredIn(const Place& folder, const QString& name, bool settingsKind,
                    QString& why) const {
        if (const QString drive = DriveProblem(folder.drive); !drive.isEmpty()) {
            why = drive;
            return false;
        }
        for (const Place& root : roots_)
            if (Within(folder, root))
                return true;
        Place file = folder;
        file.parts << name;
        if (IsSettingsFile(file, settingsKind))
            return true;
        why = "outside the folders this install wrote in";
        return false;
    }

    bool IsRoot(const Place& place) const {
        return std::any_of(roots_.begin(), roots_.end(),
                           [&](const Place& root) { return SamePlace(place, root); });
    }

  private:
    QString DriveProblem(QChar drive) const {
        if (drive == 'Z')
            return "on drive Z:, the host's own files";
        if (!run_.driveHosts.contains(drive))
            return "on drive " + QString(drive) + ":, which the install did not record";
        return QString();
    }

    // A root is a folder of its own: never a drive's root, the Windows
    // directory or a folder above it.
    void AddRoot(const QString& path) {
        QString why;
        const auto place = PlaceOf(path, why);
        if (!place || place->parts.isEmpty() || !DriveProblem(place->drive).isEmpty() ||
            (!windows_.parts.isEmpty() && Within(windows_, *place)))
            return;
        roots_.push_back(*place);
    }

    // The first format names no roots: a folder its installs made outside the
    // program directory with their files in it (the chassis data directory)
    // stands for one.
    void AddFormerRoots() {
        std::vector<Place> files;
        for (const FileRecord& f : run_.manifest.files) {
            QString why;
            if (const auto place = PlaceOf(f.path, why))
                files.push_back(*place);
        }
        for (const QString& folder : run_.manifest.folders) {
            QString why;
            const auto place = PlaceOf(folder, why);
            if (!place)
                continue;
            const bool inside = std::any_of(roots_.begin(), roots_.end(),
                                            [&](const Place& r) { return Within(*place, r); });
            const bool holdsFiles = std::any_of(files.begin(), files.end(), [&](const Place& f) {
                return f.parts.size() > place->parts.size() && Within(f, *place);
            });
            if (!inside && holdsFiles)
                AddRoot(folder);
        }
    }

    static bool IsSettingsName(const Place& place) {
        return !place.parts.isEmpty() && SettingsNames.contains(place.parts.last().toUpper());
    }

    bool IsSettingsFile(const Place& place, bool settingsKind) const {
        if (!IsSettingsName(place))
            return false;
        if (std::any_of(settings_.begin(), settings_.end(),
                        [&](const Place& s) { return SamePlace(place, s); }))
            return true;
        // The first format names no settings files: its settings records in
        // the Windows directory stand for them.
        return run_.manifest.version < 2 && settingsKind && SamePlace(place.Parent(), windows_);
    }

    const UninstallRun& run_;
    Place windows_;
    std::vector<Place> roots_;
    std::vector<Place> settings_;
};

// ---- Reaching places by folder handles --------------------------------------------

// A folder's names by their upper-cased spelling, listed on the first name
// that is not found as written.
struct Listing {
    bool listed = false;
    QHash<QString, QByteArray> names;
};

struct Reach {
    beneath::FolderPtr folder;
    int error = 0; // 0: reached; ENOENT: not there; ELOOP: a link on the way; else why not
    QString at;    // the DOS path where it failed
    std::shared_ptr<Listing> listing = std::make_shared<Listing>();
};

class Walker {
  public:
    explicit Walker(const QHash<QChar, QString>& hosts) : hosts_(hosts) {}

    Reach FolderOf(const Place& place) {
        const QString key = place.Key();
        if (const auto found = cache_.constFind(key); found != cache_.constEnd())
            return *found;
        Reach reach;
        if (place.parts.size() > 1 && !cache_.contains(place.Parent().Key())) {
            // Down from the drive's folder at once (openat2 where the kernel has
            // it); where that fails, name by name below, to tell where and why.
            const Reach drive = FolderOf({place.drive, {}});
            if (drive.folder) {
                std::vector<QByteArray> names;
                for (const QString& part : place.parts)
                    names.push_back(QFile::encodeName(part));
                int error = 0;
                size_t failedAt = 0;
                reach.folder = beneath::OpenBelow(*drive.folder, names, error, failedAt);
                if (reach.folder) {
                    cache_.insert(key, reach);
                    return reach;
                }
            }
        }
        if (place.parts.isEmpty()) {
            reach.folder = beneath::OpenAnchor(hosts_.value(place.drive), reach.error);
            reach.at = place.Text();
        } else {
            const Reach parent = FolderOf(place.Parent());
            if (!parent.folder) {
                reach.error = parent.error;
                reach.at = parent.at;
            } else {
                const QByteArray exact = QFile::encodeName(place.parts.last());
                reach.folder = beneath::OpenChild(*parent.folder, exact, reach.error);
                if (!reach.folder && reach.error == ENOENT) {
                    const QByteArray other = OtherSpelling(parent, place.parts.last());
                    if (!other.isEmpty())
                        reach.folder = beneath::OpenChild(*parent.folder, other, reach.error);
                }
                if (!reach.folder)
                    reach.at = place.Text();
            }
        }
        cache_.insert(key, reach);
        return reach;
    }

    // The facts of a name in a reached folder, and the name as it stands on
    // disk: as written when it is there, else one that equals it without
    // regard to case.
    beneath::Facts FactsIn(const Reach& folder, const QString& name, QByteArray& onDisk) {
        onDisk = QFile::encodeName(name);
        beneath::Facts facts = beneath::FactsOf(*folder.folder, onDisk);
        if (facts.error == ENOENT) {
            const QByteArray other = OtherSpelling(folder, name);
            if (!other.isEmpty()) {
                onDisk = other;
                facts = beneath::FactsOf(*folder.folder, onDisk);
            }
        }
        return facts;
    }

    void Forget(const Place& place) { cache_.remove(place.Key()); }

  private:
    // Called from worker threads too: the first miss lists the folder once.
    static QByteArray OtherSpelling(const Reach& folder, const QString& name) {
        static std::mutex listingLock;
        const std::lock_guard<std::mutex> hold(listingLock);
        Listing& listing = *folder.listing;
        if (!listing.listed) {
            listing.listed = true;
            std::vector<QByteArray> names;
            int error = 0;
            beneath::Names(*folder.folder, names, error);
            for (const QByteArray& n : names)
                listing.names.insert(QFile::decodeName(n).toUpper(), n);
        }
        return listing.names.value(name.toUpper());
    }

    const QHash<QChar, QString>& hosts_;
    QHash<QString, Reach> cache_;
};

// ---- One file record, as it stands ---------------------------------------------

enum class Standing {
    Outside,     // refused by the bounds
    Unreachable, // a link the install never made on the way
    Unreadable,  // its folder or facts cannot be had
    Gone,        // not there (its folder is, or the folder went with a link)
    Link,        // a link stands where the file was
    NotAFile,    // a folder or something else stands there
    Present,
};

struct FolderOfRecords;

struct Check {
    const FileRecord* record = nullptr;
    const FolderOfRecords* in = nullptr; // the record's folder, once prepared
    QString fileName;                    // the record's last name
    Standing standing = Standing::Present;
    QString reason;
    beneath::FolderPtr folder;
    QByteArray name;
    beneath::Facts facts;
    bool needsHash = false;
    QByteArray hash;
    int hashError = 0;
};

QString ErrorAt(int error, const QString& at) {
    return at + ": " + beneath::ErrorText(error);
}

// Whether a link found on the way stands where this manifest recorded a folder
// or file: then it is the install's own place, taken away as a link, and what
// seemed to lie behind it is gone with it.
bool RecordedPlace(const Manifest& m, const QString& path) {
    return std::any_of(m.folders.begin(), m.folders.end(),
                       [&](const QString& f) { return SamePath(f, path); }) ||
           m.FindFile(path);
}

// The folder of a file record as the record spells it: its place, whether the
// bounds take files in it, and its handle. Worked out once per folder.
struct FolderOfRecords {
    std::optional<Place> place;
    QString why; // no place: why not
    Reach reach;
};
// By the folder's text as the records spell it; the records of one folder come
// together, so the last one found is tried first.
class FoldersOfRecords {
  public:
    const FolderOfRecords& Of(Walker& walker, QStringView text) {
        if (last_ && text == lastKey_)
            return *last_;
        lastKey_ = text.toString();
        auto found = folders_.find(lastKey_);
        if (found == folders_.end()) {
            FolderOfRecords folder;
            folder.place = PlaceOf(lastKey_ + '\\', folder.why);
            if (folder.place)
                folder.reach = walker.FolderOf(*folder.place);
            found = folders_.emplace(lastKey_, std::move(folder)).first;
        }
        last_ = &found->second;
        return *last_;
    }

  private:
    std::unordered_map<QString, FolderOfRecords> folders_; // nodes stay where they are
    QString lastKey_;
    const FolderOfRecords* last_ = nullptr;
};

bool PlainName(QStringView name) {
    return !name.isEmpty() && name != u"." && name != u"..";
}

// On the GUI thread: the record's folder worked out (once per folder), or the
// record refused for a path that names no file.
void PrepareCheck(Walker& walker, FoldersOfRecords& folders, const FileRecord& record,
                  Check& check) {
    check.record = &record;
    const qsizetype cut = record.path.lastIndexOf('\\');
    const QStringView name = cut < 0 ? QStringView() : QStringView(record.path).mid(cut + 1);
    if (cut < 2 || !PlainName(name)) {
        check.standing = Standing::Outside;
        if (PlaceOf(record.path, check.reason))
            check.reason = "not a file's path";
        return;
    }
    check.in = &folders.Of(walker, QStringView(record.path).left(cut));
    check.folder = check.in->reach.folder; // here: the workers share no counter
    check.fileName = name.toString();
}

// On a worker thread: the bounds, then the record's place as it stands.
void StandCheck(const UninstallRun& run, const Bounds& bounds, Walker& walker, Check& check) {
    if (!check.in)
        return;
    const FileRecord& record = *check.record;
    const FolderOfRecords& folder = *check.in;
    if (!folder.place) {
        check.standing = Standing::Outside;
        check.reason = folder.why;
        return;
    }
    if (!bounds.HonouredIn(*folder.place, check.fileName, record.kind == FileRecord::Kind::Settings,
                           check.reason)) {
        check.standing = Standing::Outside;
        return;
    }
    const Reach& reach = folder.reach;
    if (!reach.folder) {
        if (reach.error == ENOENT) {
            check.standing = Standing::Gone;
        } else if (reach.error == ELOOP && RecordedPlace(run.manifest, reach.at)) {
            check.standing = Standing::Gone;
        } else if (reach.error == ELOOP) {
            check.standing = Standing::Unreachable;
            check.reason = reach.at + " is a symbolic link the install never made";
        } else {
            check.standing = Standing::Unreadable;
            check.reason = ErrorAt(reach.error, reach.at);
        }
        return;
    }
    check.facts = walker.FactsIn(reach, check.fileName, check.name);
    switch (check.facts.kind) {
    case beneath::Kind::Missing:
        check.standing = check.facts.error == ENOENT ? Standing::Gone : Standing::Unreadable;
        check.reason = beneath::ErrorText(check.facts.error);
        break;
    case beneath::Kind::Link:
        check.standing = Standing::Link;
        break;
    case beneath::Kind::File:
        check.standing = Standing::Present;
        break;
    default:
        check.standing = Standing::NotAFile;
        break;
    }
}

// Runs work(i) for every i below count on worker threads, chunk at a time:
// small files are many, and looking at them one after another waits on each.
// Below serialBelow items (of work units of about a file each) one thread does all.
void ParallelFor(size_t count, const std::function<void(size_t)>& work, size_t chunk = 16,
                 size_t serialBelow = 64) {
    const unsigned workers =
        count < serialBelow ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::atomic<size_t> next{0};
    auto run = [&](bool worker) {
        if (worker)
            beneath::OwnDescriptorTable();
        for (size_t first = next.fetch_add(chunk); first < count; first = next.fetch_add(chunk))
            for (size_t i = first; i < std::min(count, first + chunk); ++i)
                work(i);
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i)
        threads.emplace_back(run, true);
    run(false);
    for (std::thread& t : threads)
        t.join();
}

// Size and time (and for the first format's settings files, the lines) as
// recorded; the hash is compared after.
bool FactsAsRecorded(dos::Dos& dos, const Check& check) {
    const FileRecord& r = *check.record;
    if (!r.confirmed || check.facts.size != r.size)
        return false;
    if (r.kind == FileRecord::Kind::Settings) {
        if (!r.xxh128.isEmpty())
            return true;
        QStringList lines;
        try {
            auto file = dos.Open(r.path, dos::OpenMode::Input);
            while (!file->AtEnd())
                lines << file->ReadLine();
            file->Close();
        } catch (const dos::DosError&) {
            return false;
        }
        return lines == r.lines;
    }
    return check.facts.modifiedMs == r.modified;
}

bool Changed(const Check& check) {
    return check.needsHash && check.hash != check.record->xxh128;
}

// Every file record as it stands: the folders reached on the GUI thread, the
// facts and the hashes read on worker threads, the rules applied in between.
std::vector<Check> CheckAll(UninstallRun& run, const Bounds& bounds, Walker& walker,
                            const std::function<bool(const Check&)>& wantsHash) {
    std::vector<Check> checks(run.manifest.files.size());
    run.manifest.FindFile(QString()); // its index made here, before the workers look in it
    FoldersOfRecords folders;
    for (size_t i = 0; i < checks.size(); ++i)
        PrepareCheck(walker, folders, run.manifest.files[i], checks[i]);
    ParallelFor(checks.size(), [&](size_t i) { StandCheck(run, bounds, walker, checks[i]); });
    for (Check& check : checks) {
        if (check.standing != Standing::Present)
            continue;
        const FileRecord& record = *check.record;
        const bool asRecorded = FactsAsRecorded(run.dos, check);
        check.needsHash = asRecorded && !record.xxh128.isEmpty() && wantsHash(check);
        if (!asRecorded && record.confirmed)
            check.hash = "changed"; // told from the facts alone
    }
    ParallelFor(checks.size(), [&](size_t i) {
        Check& c = checks[i];
        if (c.needsHash)
            c.hash = beneath::Xxh128Of(*c.folder, c.name, c.hashError, c.facts.size);
    });
    return checks;
}

bool ChangedSinceInstalled(const Check& check) {
    return check.hash == "changed" || Changed(check);
}

// ---- Removing ----------------------------------------------------------------------

int16_t DosErrorOf(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return dos::PermissionDenied;
    case EBUSY:
    case ENOTEMPTY:
        return dos::PathFileAccessError;
    default:
        return dos::DeviceIOError;
    }
}

void Note(UninstallRun& run, const QString& path, Outcome outcome, const QString& reason,
          bool folder = false) {
    run.results.push_back({path, outcome, reason, folder});
}

// Files and folders that went (or were gone already), for the manifest written again.
struct Went {
    std::vector<char> files; // by the record's place in the manifest
    QSet<QString> folders;
    void File(const UninstallRun& run, const FileRecord& r) {
        files[static_cast<size_t>(&r - run.manifest.files.data())] = 1;
    }
};

// The checks' indices by folder: a removal holds its folder's lock, so
// removals in one folder wait on each other and those in different folders
// go together.
std::vector<std::vector<size_t>> ByFolder(const std::vector<const Check*>& checks) {
    std::vector<std::vector<size_t>> groups;
    std::unordered_map<const beneath::Folder*, size_t> groupOf;
    for (size_t i = 0; i < checks.size(); ++i) {
        const auto [at, added] = groupOf.try_emplace(checks[i]->folder.get(), groups.size());
        if (added)
            groups.emplace_back();
        groups[at->second].push_back(i);
    }
    return groups;
}

// Removes the files on worker threads, each folder's on one, then says each
// one in order.
void RemoveEach(UninstallRun& run, const std::vector<const Check*>& checks, Went& went) {
    std::vector<int> errors(checks.size());
    const std::vector<std::vector<size_t>> groups = ByFolder(checks);
    const size_t serialBelow = checks.size() < 64 ? groups.size() + 1 : 2;
    ParallelFor(
        groups.size(),
        [&](size_t g) {
            for (const size_t i : groups[g])
                errors[i] = beneath::RemoveFile(*checks[i]->folder, checks[i]->name);
        },
        1, serialBelow);
    for (size_t i = 0; i < checks.size(); ++i) {
        const QString& path = checks[i]->record->path;
        const int error = errors[i];
        if (error == 0 || error == ENOENT) {
            if (error == 0) {
                run.log.File("delete", path);
                Note(run, path, Outcome::Removed, QString());
            }
            went.File(run, *checks[i]->record);
            continue;
        }
        run.log.File("delete", path, QString(), DosErrorOf(error), beneath::ErrorText(error));
        Note(run, path, Outcome::Failed, beneath::ErrorText(error));
    }
}

void RemoveFiles(UninstallRun& run, const Bounds& bounds, Walker& walker, Went& went) {
    const auto wantsHash = [&](const Check& c) {
        return c.record->kind != FileRecord::Kind::UpdateList && !c.record->replaced &&
               (c.record->kind == FileRecord::Kind::Settings ||
                !run.store->OtherHasFile(run.manifestFile, c.record->path));
    };
    const std::vector<Check> checks = CheckAll(run, bounds, walker, wantsHash);
    std::vector<const Check*> removals;
    for (const Check& check : checks) {
        const FileRecord& r = *check.record;
        switch (check.standing) {
        case Standing::Outside:
            Note(run, r.path, Outcome::Refused, check.reason);
            continue;
        case Standing::Unreachable:
            Note(run, r.path, Outcome::Unreachable, check.reason);
            continue;
        case Standing::Unreadable:
            Note(run, r.path, Outcome::Failed, check.reason);
            continue;
        case Standing::Gone:
            went.File(run, r);
            continue; // removed already (a run killed before), or by the user
        default:
            break;
        }
        // A settings file tells by its lines whose it is; any other file that an
        // install into another program directory put there too stays for that one.
        if (r.kind != FileRecord::Kind::Settings &&
            run.store->OtherHasFile(run.manifestFile, r.path)) {
            Note(run, r.path, Outcome::Kept, "another program directory's install has it too");
            continue;
        }
        if (r.replaced) {
            Note(run, r.path, Outcome::Kept, "it replaced a file that was there before");
            continue;
        }
        if (check.standing == Standing::NotAFile) {
            Note(run, r.path, Outcome::Kept, "something other than a file stands there now");
            continue;
        }
        const bool ownAsItIs = check.standing == Standing::Link || !r.confirmed ||
                               r.kind == FileRecord::Kind::UpdateList;
        if (!ownAsItIs && check.hashError != 0) {
            Note(run, r.path, Outcome::Failed, beneath::ErrorText(check.hashError));
            continue;
        }
        if (!ownAsItIs && ChangedSinceInstalled(check)) {
            Note(run, r.path, Outcome::Kept, "changed since it was installed");
            continue;
        }
        removals.push_back(&check);
    }
    RemoveEach(run, removals, went);
}

bool IsTemporary(const QByteArray& name) {
    return name.startsWith(TemporaryStart) && name.endsWith(TemporaryEnd);
}

// What is left in the folder once VokSetup's own temporaries are gone from it;
// false with error when it cannot be listed.
bool LeftIn(UninstallRun& run, const Place& place, const beneath::Folder& folder,
            std::vector<QByteArray>& left, int& error) {
    std::vector<QByteArray> names;
    if (!beneath::Names(folder, names, error))
        return false;
    for (const QByteArray& name : names) {
        const beneath::Kind kind = beneath::FactsOf(folder, name).kind;
        if (IsTemporary(name) && (kind == beneath::Kind::File || kind == beneath::Kind::Link) &&
            beneath::RemoveFile(folder, name) == 0) {
            run.log.File("delete", place.Text() + "\\" + QFile::decodeName(name));
            continue;
        }
        left.push_back(name);
    }
    return true;
}

// Whether WriteManifest writes a format that holds everything a manifest of
// this version holds; an older writer would lose the bounds and intents.
bool WritesVersion(const Manifest& m) {
    return QJsonDocument::fromJson(HeaderLine(m)).object().value("manifest").toInt() >= m.version;
}

// A folder kept for the files an install into another program directory put
// in it becomes that install's, so that its uninstall takes it away at last.
void HandOverFolder(UninstallRun& run, const QString& folder) {
    StoredManifest* other = run.store->OtherHoldingFolder(run.manifestFile, folder);
    if (!other || !other->manifest.badLines.empty() || !WritesVersion(other->manifest))
        return;
    other->manifest.NoteFolder(folder);
    WriteManifest(other->file, other->manifest);
}

void RemoveFolder(UninstallRun& run, const Bounds& bounds, Walker& walker, const QString& path,
                  Went& went) {
    QString why;
    const auto place = bounds.Honoured(path, true, false, why);
    if (!place) {
        Note(run, path, Outcome::Refused, why, true);
        return;
    }
    const Reach parent = walker.FolderOf(place->Parent());
    if (!parent.folder) {
        if (parent.error == ENOENT ||
            (parent.error == ELOOP && RecordedPlace(run.manifest, parent.at)))
            went.folders.insert(path.toUpper());
        else if (parent.error == ELOOP)
            Note(run, path, Outcome::Unreachable,
                 parent.at + " is a symbolic link the install never made", true);
        else
            Note(run, path, Outcome::Failed, ErrorAt(parent.error, parent.at), true);
        return;
    }
    QByteArray name;
    const beneath::Facts facts = walker.FactsIn(parent, place->parts.last(), name);
    walker.Forget(*place);
    if (facts.kind == beneath::Kind::Missing) {
        if (facts.error == ENOENT)
            went.folders.insert(path.toUpper());
        else
            Note(run, path, Outcome::Failed, beneath::ErrorText(facts.error), true);
        return;
    }
    if (facts.kind == beneath::Kind::Link) {
        if (bounds.IsRoot(*place)) {
            Note(run, path, Outcome::Refused,
                 "a symbolic link stands there; nothing behind it is touched", true);
            return;
        }
        const int error = beneath::RemoveFile(*parent.folder, name);
        if (error == 0 || error == ENOENT) {
            run.log.File("delete", path);
            Note(run, path, Outcome::Removed, QString(), true);
            went.folders.insert(path.toUpper());
        } else {
            Note(run, path, Outcome::Failed, beneath::ErrorText(error), true);
        }
        return;
    }
    if (facts.kind != beneath::Kind::Folder) {
        Note(run, path, Outcome::Kept, "something other than a folder stands there now", true);
        return;
    }
    int error = 0;
    const beneath::FolderPtr folder = beneath::OpenChild(*parent.folder, name, error);
    std::vector<QByteArray> left;
    if (!folder || !LeftIn(run, *place, *folder, left, error)) {
        Note(run, path, Outcome::Failed, beneath::ErrorText(error), true);
        return;
    }
    if (!left.empty()) {
        Note(run, path, Outcome::Kept, "a folder that still holds files", true);
        HandOverFolder(run, path);
        return;
    }
    error = beneath::RemoveFolder(*parent.folder, name);
    if (error == 0 || error == ENOENT) {
        if (error == 0) {
            run.log.File("rmdir", path);
            Note(run, path, Outcome::Removed, QString(), true);
        }
        went.folders.insert(path.toUpper());
    } else if (error == ENOTEMPTY) {
        Note(run, path, Outcome::Kept, "a folder that still holds files", true);
    } else {
        run.log.File("rmdir", path, QString(), DosErrorOf(error), beneath::ErrorText(error));
        Note(run, path, Outcome::Failed, beneath::ErrorText(error), true);
    }
}

void RemoveFolders(UninstallRun& run, const Bounds& bounds, Walker& walker, Went& went) {
    QStringList folders = run.manifest.folders;
    // The deepest first, so that a folder made inside another goes before it.
    std::stable_sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        return a.count('\\') > b.count('\\');
    });
    for (const QString& folder : folders)
        RemoveFolder(run, bounds, walker, folder, went);
}

// The manifest after a run that could not take everything away: what went
// leaves it, the rest stays. A manifest with damaged lines stays as it is, so
// that none of its text is lost.
void KeepManifest(UninstallRun& run, const Went& went) {
    if (!run.manifest.badLines.empty() || !WritesVersion(run.manifest))
        return;
    Manifest rest = run.manifest;
    rest.files.clear();
    for (size_t i = 0; i < run.manifest.files.size(); ++i)
        if (!went.files[i])
            rest.files.push_back(run.manifest.files[i]);
    rest.folders.removeIf([&](const QString& f) { return went.folders.contains(f.toUpper()); });
    std::erase_if(rest.groups, [&](const GroupRecord& g) {
        return run.groupsDeleted.contains(g.title, Qt::CaseInsensitive);
    });
    QString error;
    if (!WriteManifest(run.manifestFile, rest, &error))
        run.failed << "the manifest " + run.manifestFile + " cannot be written again: " + error +
                          "; it stays as it was";
}

// "PATH (why)" for the results of one outcome.
QStringList Named(const UninstallRun& run, Outcome outcome) {
    QStringList named;
    for (const Result& r : run.results)
        if (r.outcome == outcome)
            named << r.path + " (" + r.reason + ")";
    return named;
}

// Groups the uninstall would delete, and those it keeps for another install.
void SortGroups(const UninstallRun& run, QStringList& deleted, QStringList& kept) {
    for (const GroupRecord& g : run.manifest.groups)
        (run.store->OtherHasGroup(run.manifestFile, g.title) ? kept : deleted) << g.title;
}

QString Groups(const QStringList& titles) {
    return "the Program Manager group" + QString(titles.size() > 1 ? "s " : " ") +
           titles.join(", ");
}

} // namespace

int UninstallRun::Count(Outcome outcome, bool folders) const {
    return static_cast<int>(std::count_if(results.begin(), results.end(), [&](const Result& r) {
        return r.outcome == outcome && r.folder == folders;
    }));
}

bool UninstallRun::SomethingFailed() const {
    return !failed.isEmpty() || !manifest.badLines.empty() ||
           std::any_of(results.begin(), results.end(), [](const Result& r) {
               return r.outcome == Outcome::Failed || r.outcome == Outcome::Unreachable ||
                      r.outcome == Outcome::Refused;
           });
}

QStringList InstalledProgramDirs(const QString& prefix) {
    QStringList dirs;
    const ManifestStore store(prefix);
    for (const StoredManifest& stored : store.All())
        if (stored.unreadable.isEmpty())
            dirs << stored.manifest.programDir;
    return dirs;
}

bool ChooseManifest(UninstallRun& run, const QString& programDir, QString& message) {
    if (!run.store)
        run.store = std::make_shared<ManifestStore>(run.prefix);
    QString wanted = programDir.trimmed();
    while (wanted.size() > 3 && wanted.endsWith('\\'))
        wanted.chop(1);
    QStringList known, unreadable;
    const StoredManifest* only = nullptr;
    for (const StoredManifest& stored : run.store->All()) {
        if (!stored.unreadable.isEmpty()) {
            unreadable << "the manifest " + stored.file + " cannot be read (" + stored.unreadable +
                              "); it is kept as it is";
            continue;
        }
        known << stored.manifest.programDir;
        only = &stored;
    }
    const StoredManifest* chosen = nullptr;
    if (!wanted.isEmpty())
        chosen = run.store->Find(wanted);
    else if (known.size() == 1 && unreadable.isEmpty())
        chosen = only;
    if (chosen) {
        run.manifestFile = chosen->file;
        run.manifest = chosen->manifest;
        return true;
    }
    const QString ownFile = wanted.isEmpty() ? QString() : ManifestFile(run.prefix, wanted);
    const StoredManifest* own = ownFile.isEmpty() ? nullptr : run.store->AtFile(ownFile);
    if (own && !own->unreadable.isEmpty())
        message = "the manifest " + own->file + " of " + wanted + " cannot be read (" +
                  own->unreadable + "); it is kept as it is";
    else if (known.isEmpty() && !unreadable.isEmpty())
        message = unreadable.join("; ");
    else if (known.isEmpty())
        message = "nothing installed by VokSetup is recorded in the prefix " + run.prefix;
    else if (wanted.isEmpty())
        message = "more than one program directory is installed in the prefix " + run.prefix +
                  "; name one of them: " + known.join(", ") +
                  (unreadable.isEmpty() ? QString() : "; " + unreadable.join("; "));
    else
        message =
            "nothing is recorded as installed in " + wanted + "; installed: " + known.join(", ");
    return false;
}

// A drive whose folder lies inside the prefix (drive_c) moves with it: where
// the letter is mapped to the same folder of this prefix as the recorded one
// was of the prefix it was recorded in, it is the same drive.
bool PrefixOwnDrive(const UninstallRun& run, QChar letter, const QString& recorded) {
    if (!run.dos.DriveExists(letter))
        return false;
    const QString prefix = QFileInfo(run.prefix).canonicalFilePath();
    const QString now = QFileInfo(run.dos.HostFolderOf(letter)).canonicalFilePath();
    if (prefix.isEmpty() || !now.startsWith(prefix + '/'))
        return false;
    return QDir::cleanPath(recorded).endsWith(now.mid(prefix.size()));
}

bool MapRecordedDrives(UninstallRun& run, QString& message) {
    run.driveHosts.clear();
    QStringList problems;
    for (auto it = run.manifest.drives.constBegin(); it != run.manifest.drives.constEnd(); ++it) {
        const QChar letter = it.key();
        if (PrefixOwnDrive(run, letter, it.value())) {
            run.driveHosts.insert(letter, run.dos.HostFolderOf(letter));
            continue;
        }
        const QString recorded = QFileInfo(it.value()).canonicalFilePath();
        if (recorded.isEmpty() || !QFileInfo(recorded).isDir()) {
            problems << "drive " + QString(letter) + ": was " + it.value() +
                            " when it was installed, and that folder is gone";
            continue;
        }
        if (run.dos.DriveExists(letter)) {
            const QString now = QFileInfo(run.dos.HostFolderOf(letter)).canonicalFilePath();
            if (now != recorded) {
                problems << "drive " + QString(letter) + ": is mapped to " +
                                run.dos.HostFolderOf(letter) + ", but it was " + it.value() +
                                " when it was installed";
                continue;
            }
        } else {
            run.dos.MapDrive(letter, recorded);
        }
        run.driveHosts.insert(letter, recorded);
    }
    // The first format records no drives: they are as the command line maps them.
    if (run.manifest.version < 2)
        for (char c = 'A'; c <= 'Y'; ++c)
            if (run.dos.DriveExists(QChar(c)))
                run.driveHosts.insert(QChar(c), run.dos.HostFolderOf(QChar(c)));
    if (problems.isEmpty())
        return true;
    message = "the manifest " + run.manifestFile + " of " + run.manifest.programDir +
              " cannot be taken: " + problems.join("; ") +
              "; map the drive as it was with --drive, nothing was changed";
    return false;
}

void RemoveInstalled(UninstallRun& run) {
    const Bounds bounds(run);
    Walker walker(run.driveHosts);
    Went went;
    went.files.resize(run.manifest.files.size());
    RemoveFiles(run, bounds, walker, went);
    RemoveFolders(run, bounds, walker, went);
    DeleteGroups(run);
    if (run.SomethingFailed()) {
        KeepManifest(run, went);
        return;
    }
    QString error;
    if (!RemoveManifest(run.manifestFile, &error)) {
        run.failed << error;
        return;
    }
    run.lastInstallRemoved = run.store->All().size() == 1;
}

bool AskToRemove(UninstallRun& run) {
    QStringList deleted, kept;
    SortGroups(run, deleted, kept);
    QString text = "Remove the programs and data that Setup installed in " +
                   run.manifest.programDir + " ?" + LineBreak + LineBreak +
                   QString::number(run.manifest.files.size()) + " files";
    if (!deleted.isEmpty())
        text += ", " + Groups(deleted);
    text += ".";
    if (!kept.isEmpty())
        text += QString(LineBreak) + Groups(kept) + (kept.size() > 1 ? " stay" : " stays") +
                ": another program directory's install made " + (kept.size() > 1 ? "them" : "it") +
                " too.";
    text += QString(LineBreak) + "Files changed since they were installed are kept.";
    return run.answers.MessageBox(text, forms::Buttons::YesNo, forms::Icon::Question, Caption,
                                  "Uninstall") == forms::Answer::Yes;
}

void ShowRemoved(UninstallRun& run) {
    QString text = run.manifest.programDir + ": " +
                   QString::number(run.Count(Outcome::Removed, false)) + " files removed.";
    QStringList notRemoved = Named(run, Outcome::Kept) + run.kept;
    for (const Result& r : run.results)
        if (r.outcome != Outcome::Kept && r.outcome != Outcome::Removed)
            notRemoved << r.path + ": " + r.reason;
    notRemoved += run.failed;
    if (!notRemoved.isEmpty()) {
        text += QString(LineBreak) + LineBreak + "Kept:";
        for (int i = 0; i < notRemoved.size() && i < NamedInBox; ++i)
            text += QString(LineBreak) + notRemoved[i];
        if (notRemoved.size() > NamedInBox)
            text += QString(LineBreak) + "and " + QString::number(notRemoved.size() - NamedInBox) +
                    " more (see the log)";
    }
    if (run.lastInstallRemoved)
        text += QString(LineBreak) + LineBreak + PrefixStaysNote(run);
    run.answers.MessageBox(text, forms::Buttons::OK, forms::Icon::Information, Caption,
                           "UninstallDone");
}

void LogKept(UninstallRun& run) {
    for (const Result& r : run.results)
        if (r.outcome == Outcome::Kept || r.outcome == Outcome::Unreachable ||
            r.outcome == Outcome::Refused)
            run.log.Add(installlog::KeptEvent{r.path, r.reason});
    for (const QString& kept : run.kept) {
        const qsizetype open = kept.lastIndexOf(" (");
        run.log.Add(installlog::KeptEvent{kept.left(open), kept.mid(open + 2).chopped(1)});
    }
}

QString UninstallSummary(const UninstallRun& run, int exitCode, const QString& meaning) {
    QString line = "uninstall " + run.manifest.programDir + " in prefix " + run.prefix + ": " +
                   QString::number(run.Count(Outcome::Removed, false)) + " files and " +
                   QString::number(run.Count(Outcome::Removed, true)) +
                   " folders removed, groups deleted: " +
                   (run.groupsDeleted.isEmpty() ? QString("none") : run.groupsDeleted.join(", "));
    const QStringList kept = Named(run, Outcome::Kept) + run.kept;
    if (!kept.isEmpty())
        line += "; kept: " + kept.join("; ");
    if (const QStringList refused = Named(run, Outcome::Refused); !refused.isEmpty())
        line += "; refused: " + refused.join("; ");
    if (const QStringList unreachable = Named(run, Outcome::Unreachable); !unreachable.isEmpty())
        line += "; unreachable: " + unreachable.join("; ");
    QStringList failed;
    for (const Result& r : run.results)
        if (r.outcome == Outcome::Failed)
            failed << r.path + ": " + r.reason;
    failed += run.failed;
    if (!failed.isEmpty())
        line += "; not removed: " + failed.join("; ");
    if (!run.manifest.badLines.empty())
        line += "; damaged manifest lines: " + QString::number(run.manifest.badLines.size());
    return line + "; exit code " + QString::number(exitCode) + ": " + meaning;
}

QStringList DamagedLines(const UninstallRun& run) {
    QStringList lines;
    for (const auto& [number, text] : run.manifest.badLines)
        lines << "line " + QString::number(number) + " of the manifest " + run.manifestFile +
                     " is no record and was left out: " + text;
    return lines;
}

QString PrefixStaysNote(const UninstallRun& run) {
    return "The last install in the Wine prefix " + run.prefix +
           " is gone; the prefix itself stays. To remove it as well: rm -rf '" + run.prefix + "'";
}

QStringList VerifyInstalled(UninstallRun& run) {
    const Bounds bounds(run);
    Walker walker(run.driveHosts);
    QStringList findings;
    for (const Check& check : CheckAll(run, bounds, walker, [](const Check&) { return true; })) {
        const QString& path = check.record->path;
        switch (check.standing) {
        case Standing::Outside:
            findings << "refused " + path;
            break;
        case Standing::Unreachable:
            findings << "unreachable " + path;
            break;
        case Standing::Unreadable:
            findings << "unreadable " + path;
            break;
        case Standing::Gone:
            findings << "missing " + path;
            break;
        case Standing::Link:
        case Standing::NotAFile:
            findings << "changed " + path;
            break;
        case Standing::Present:
            if (check.hashError != 0)
                findings << "unreadable " + path;
            else if (!check.record->confirmed || ChangedSinceInstalled(check))
                findings << "changed " + path;
            break;
        }
    }
    return findings;
}

} // namespace manifest
