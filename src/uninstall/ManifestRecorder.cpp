// SPDX-License-Identifier: GPL-3.0-or-later
#include "uninstall/ManifestRecorder.h"
#include "platform/dos/Dos.h"
#include "uninstall/Temporaries.h"

#include <QFileInfo>

namespace manifest {

namespace {

constexpr const char* UpdateListName = "UDList.txt";
constexpr const char* UpdateRecordName = "UDListLast.txt";
constexpr int HighestKnownVersion = 2;
constexpr int ExitManifestUnreadable = 3; // the exit code of a run refused before it begins
constexpr int ExitManifestUnwritable = 5; // a failure with no handling of its own

QString WithoutTrailingBackslash(const QString& path) {
    return path.endsWith('\\') && path.size() > 3 ? path.left(path.size() - 1) : path;
}

QString NameOf(const QString& dosPath) {
    return dosPath.mid(dosPath.lastIndexOf('\\') + 1);
}

QString FolderOf(const QString& dosPath) {
    return dosPath.left(dosPath.lastIndexOf('\\'));
}

bool IsUpdateList(const QString& path) {
    const QString name = NameOf(path);
    return name.compare(UpdateListName, Qt::CaseInsensitive) == 0 ||
           name.compare(UpdateRecordName, Qt::CaseInsensitive) == 0;
}

bool Inside(const QString& path, const QString& folder) {
    const QString below = folder.endsWith('\\') ? folder : folder + '\\';
    return SamePath(path, folder) || path.startsWith(below, Qt::CaseInsensitive);
}

} // namespace

ManifestRecorder::ManifestRecorder(dos::Dos& dos, QString prefix,
                                   std::function<QString()> programDir,
                                   std::function<QStringList()> roots)
    : dos_(dos), prefix_(std::move(prefix)), programDir_(std::move(programDir)),
      roots_(std::move(roots)) {}

ManifestRecorder::~ManifestRecorder() {
    dos_.WatchFileWrites(nullptr);
    dos_.WatchFolderMakes(nullptr);
}

void ManifestRecorder::Start() {
    dos_.WatchFileWrites([this](const QString& host, bool existed, bool again) {
        OnFileWrite(host, existed, again);
    });
    dos_.WatchFolderMakes([this](const QString& host) { OnFolderMake(host); });
}

void ManifestRecorder::Fail(const QString& why, int code) {
    if (!failure_.isEmpty())
        return;
    failure_ = why;
    failureCode_ = code;
    if (stop_)
        stop_(code); // ends the run here, unless a Qt handler is running
}

// A write the manifest could not name first is not made.
void ManifestRecorder::StopBeforeTheWrite(const QString& path) {
    throw dos::DosError(dos::PathFileAccessError, path,
                        QStringLiteral("the manifest cannot record it: ") + failure_);
}

// A confirmation, and a line that only has to come before the next intent
// (a drive, a root, a settings file), waits for that intent and goes out with
// it in one piece: one write a file. A run killed between leaves the file
// named by its intent alone, which is as much as an uninstall needs.
void ManifestRecorder::Queue(const QByteArray& line) {
    if (failure_.isEmpty())
        waiting_ += line + '\n';
}

bool ManifestRecorder::Add(const QByteArray& line) {
    if (!failure_.isEmpty())
        return false;
    QString error;
    waiting_ += line;
    const bool written = writer_.Add(waiting_, &error);
    waiting_.clear();
    if (written)
        return true;
    Fail("the manifest " + writer_.File() + " cannot be written: " + error +
             ". The install stopped there; the manifest names everything it wrote",
         ExitManifestUnwritable);
    return false;
}

// A manifest the run cannot read is never written over: it may name what an
// earlier install put there, and a new one in its place would forget it. It is
// not even read unless it is a plain file.
bool ManifestRecorder::RefusesKnownManifest(const QString& file) {
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink())
        return false;
    QString why;
    Manifest known;
    if (info.isSymLink() || !info.isFile())
        why = "it is not a plain file";
    else if (!ReadManifest(file, known, &why))
        why = why.isEmpty() ? QStringLiteral("it is no manifest") : why;
    else if (known.version > HighestKnownVersion)
        why = "it is of a newer format (version " + QString::number(known.version) + ")";
    if (why.isEmpty()) {
        manifest_ = known;
        return false;
    }
    Fail("the manifest " + file + " cannot be read: " + why +
             ". The install stopped before it changed anything; move the manifest away to "
             "install without it",
         ExitManifestUnreadable);
    return true;
}

// The manifest of the program directory, read and written whole again at the
// first record of the run, so that the run adds to what earlier installs left.
bool ManifestRecorder::Ready() {
    if (writer_.IsOpen())
        return failure_.isEmpty();
    if (!failure_.isEmpty())
        return false;
    const QString dir = programDir_ ? programDir_() : QString();
    if (dir.isEmpty())
        return false;
    const QString programDir = WithoutTrailingBackslash(dos_.OnDiskPath(dir));
    const QString file = ManifestFile(prefix_, programDir);
    if (RefusesKnownManifest(file))
        return false;
    manifest_.version = HighestKnownVersion;
    manifest_.programDir = programDir;
    for (const QString& other : ManifestFiles(prefix_)) {
        Manifest m;
        if (other != file && ReadManifest(other, m))
            for (const FileRecord& f : m.files)
                othersFiles_.insert(f.path.toUpper());
    }
    QStringList hostFolders;
    for (const QStringList* folders : {&manifest_.roots, &manifest_.folders})
        for (const QString& folder : *folders)
            hostFolders << dos_.RealHostPath(folder);
    hostFolders.removeAll(QString());
    SweepTemporaries(prefix_, hostFolders);
    // The header names the drives and roots known now; later ones get lines.
    const QChar letter = programDir.at(0).toUpper();
    if (!manifest_.drives.contains(letter))
        manifest_.drives.insert(letter, QFileInfo(dos_.HostFolderOf(letter)).canonicalFilePath());
    if (!manifest_.roots.contains(programDir, Qt::CaseInsensitive))
        manifest_.roots << programDir;
    QString error;
    if (!writer_.Open(file, manifest_, &error)) {
        Fail("the manifest " + file + " cannot be written: " + error +
                 ". The install stopped before it changed anything",
             ExitManifestUnwritable);
        return false;
    }
    return true;
}

void ManifestRecorder::NameDriveOf(const QString& path) {
    if (path.size() < 2 || path.at(1) != ':')
        return;
    const QChar letter = path.at(0).toUpper();
    if (manifest_.drives.contains(letter))
        return;
    QString host = QFileInfo(dos_.HostFolderOf(letter)).canonicalFilePath();
    if (host.isEmpty())
        host = QFileInfo(dos_.HostFolderOf(letter)).absoluteFilePath();
    manifest_.drives.insert(letter, host);
    Add(DriveLine(letter, host));
}

void ManifestRecorder::NameRoots() {
    if (!roots_)
        return;
    QStringList now = roots_();
    if (now == givenRoots_) // the same as at the last write: named already
        return;
    givenRoots_ = std::move(now);
    for (const QString& given : givenRoots_) {
        if (given.isEmpty())
            continue;
        const QString root = WithoutTrailingBackslash(dos_.OnDiskPath(given));
        if (manifest_.roots.contains(root, Qt::CaseInsensitive))
            continue;
        NameDriveOf(root);
        manifest_.roots << root;
        Queue(RootLine(root));
    }
}

bool ManifestRecorder::InsideRoots(const QString& path) const {
    for (const QString& root : manifest_.roots)
        if (Inside(path, root))
            return true;
    return false;
}

// A file an earlier install of this manifest put there is the installs' own,
// also one a killed run was writing; so is one that an install into another
// program directory put there (the settings file in the Windows directory).
bool ManifestRecorder::Replaced(const QString& path) const {
    return ReplacedOver(manifest_.FindFile(path), path.toUpper());
}

// The same, with the record the path had (null: none) given.
bool ManifestRecorder::ReplacedOver(const FileRecord* known, const QString& upper) const {
    if (known)
        return known->replaced;
    return existedBefore_.contains(upper) && !othersFiles_.contains(upper);
}

void ManifestRecorder::OnFileWrite(const QString& host, bool existed, bool again) {
    if (!failure_.isEmpty())
        StopBeforeTheWrite(host);
    const QString path = dos_.DosPathOfHost(host);
    // Told again, the write met a file another program put there meanwhile.
    if (existed && (again || !written_.contains(host)))
        existedBefore_.insert(path.toUpper());
    written_.insert(host);
    if (path.isEmpty() || !Ready()) {
        if (!failure_.isEmpty())
            StopBeforeTheWrite(host);
        return;
    }
    NameRoots();
    NameDriveOf(path);
    if (!InsideRoots(path) && !manifest_.settingsFiles.contains(path, Qt::CaseInsensitive)) {
        manifest_.settingsFiles << path;
        Queue(SettingsFileLine(path));
    }
    const QString upper = path.toUpper();
    const FileRecord* known = manifest_.FindFile(path);
    if (!beforeIntent_.contains(upper))
        beforeIntent_.insert(upper, known ? std::optional<FileRecord>(*known) : std::nullopt);
    FileRecord intent;
    intent.path = path;
    intent.kind = known ? known->kind : FileRecord::Kind::Installed;
    // Told again, the record known is the first telling's intent: what counts
    // is the record from before it.
    const std::optional<FileRecord>& before = *beforeIntent_.constFind(upper);
    intent.replaced = again ? ReplacedOver(before ? &*before : nullptr, upper) : Replaced(path);
    intent.confirmed = false;
    manifest_.NoteFile(intent);
    if (!Add(FileIntentLine(path, intent.replaced)))
        StopBeforeTheWrite(host);
}

void ManifestRecorder::OnFolderMake(const QString& host) {
    if (!failure_.isEmpty())
        StopBeforeTheWrite(host);
    const QString path = dos_.DosPathOfHost(host);
    if (path.isEmpty() || !Ready()) {
        if (!failure_.isEmpty())
            StopBeforeTheWrite(host);
        return;
    }
    NameRoots();
    NameDriveOf(path);
    if (!Add(FolderIntentLine(path)))
        StopBeforeTheWrite(host);
}

void ManifestRecorder::Requesting(const installlog::DdeRequest& request) {
    using Kind = installlog::DdeRequest::Kind;
    if (request.kind != Kind::CreateGroup && request.kind != Kind::AddItem)
        return;
    if (!Ready())
        return;
    const QStringList& args = request.arguments;
    if (request.kind == Kind::CreateGroup)
        Add(GroupIntentLine(args.value(0), args.value(1)));
    else if (!currentGroup_.isEmpty())
        Add(ItemIntentLine(currentGroup_, {args.value(1), args.value(0)}));
}

void ManifestRecorder::Event(const installlog::LogEvent& event) {
    if (const auto* file = std::get_if<installlog::FileEvent>(&event))
        OnFileEvent(*file);
    else if (const auto* dde = std::get_if<installlog::DdeEvent>(&event))
        OnDdeEvent(*dde);
}

FileRecord ManifestRecorder::Measure(const QString& path, FileRecord::Kind kind,
                                     const std::optional<installlog::FileEvent::Written>& written) {
    FileRecord r;
    r.kind = kind;
    r.path = path;
    if (written) { // a copy tells what it wrote
        r.size = written->size;
        r.modified = written->modifiedMs;
        r.xxh128 = written->contentHash;
    } else {
        // Unpacked files were hashed as they were written; the installer's own
        // small files are read.
        const dos::Dos::FileFacts facts = dos_.Facts(path, r.xxh128);
        r.size = facts.size;
        r.modified = facts.modifiedMs;
    }
    r.replaced = Replaced(path);
    if (kind == FileRecord::Kind::Settings) {
        auto file = dos_.Open(path, dos::OpenMode::Input);
        while (!file->AtEnd())
            r.lines << file->ReadLine();
        file->Close();
    }
    return r;
}

void ManifestRecorder::NoteInstalled(const QString& path, FileRecord::Kind kind,
                                     const std::optional<installlog::FileEvent::Written>& written) {
    beforeIntent_.remove(path.toUpper());
    try {
        Queue(FileLine(manifest_.NoteFile(Measure(path, kind, written))));
    } catch (const dos::DosError&) {
        // Gone again at once: nothing of it is on the disk to record.
    }
}

// A write that failed left the file as it was: its record is as before the
// intent, or, where it had none and nothing stands there, it has none.
void ManifestRecorder::TakeBack(const QString& path) {
    const auto before = beforeIntent_.constFind(path.toUpper());
    if (before == beforeIntent_.constEnd())
        return;
    const std::optional<FileRecord> record = *before;
    beforeIntent_.erase(before);
    if (record) {
        Queue(FileLine(manifest_.NoteFile(*record)));
        return;
    }
    try {
        dos_.Facts(path);
    } catch (const dos::DosError&) {
        manifest_.DropFile(path);
        Queue(GoneLine(path));
    }
}

// The copy pass's update record is written without a line of its own in the
// log; it is recorded with the update list that the merge writes beside it.
void ManifestRecorder::NoteUpdateRecordBeside(const QString& listPath) {
    const QString record = FolderOf(listPath) + "\\" + UpdateRecordName;
    try {
        if (!written_.contains(dos_.HostPath(record)))
            return;
    } catch (const dos::DosError&) {
        return;
    }
    NoteInstalled(dos_.OnDiskPath(record), FileRecord::Kind::UpdateList);
}

void ManifestRecorder::OnFileEvent(const installlog::FileEvent& event) {
    if (!Ready())
        return;
    const QString& op = event.op;
    const QString& path = event.path;
    if (event.Failed()) {
        if (op == "copy" || op == "unpack" || op == "write")
            TakeBack(path);
        return;
    }
    if (op == "mkdir") {
        manifest_.NoteFolder(path);
        Queue(FolderLine(path));
    } else if (op == "copy" || (op == "unpack" && !event.from.isEmpty())) {
        NoteInstalled(path, FileRecord::Kind::Installed, event.written);
    } else if (op == "write") {
        if (IsUpdateList(path)) {
            NoteInstalled(path, FileRecord::Kind::UpdateList);
            NoteUpdateRecordBeside(path);
        } else {
            NoteInstalled(path, FileRecord::Kind::Settings);
        }
    } else if (op == "delete" && manifest_.FindFile(path)) {
        manifest_.DropFile(path);
        Queue(GoneLine(path));
    }
}

void ManifestRecorder::OnDdeEvent(const installlog::DdeEvent& event) {
    if (!event.Ok() || !Ready())
        return;
    const QStringList& args = event.request.arguments;
    using Kind = installlog::DdeRequest::Kind;
    if (event.request.kind == Kind::CreateGroup) {
        currentGroup_ = args.value(0);
        Queue(GroupLine(manifest_.NoteGroup(currentGroup_, args.value(1))));
    } else if (event.request.kind == Kind::AddItem && !currentGroup_.isEmpty()) {
        const ItemRecord item{args.value(1), args.value(0)};
        manifest_.NoteItem(currentGroup_, item);
        Queue(ItemLine(currentGroup_, item));
    }
}

void ManifestRecorder::Finish() {
    if (!writer_.IsOpen())
        return;
    // A merge that did not run leaves the pass's update record unrecorded.
    if (failure_.isEmpty())
        NoteUpdateRecordBeside(manifest_.programDir + "\\" + UpdateListName);
    // What waits goes out first: where the fold cannot be written, the
    // manifest as added to is whole.
    if (!waiting_.isEmpty() && failure_.isEmpty()) {
        waiting_.chop(1);
        Add(QByteArray());
    }
    const QString file = writer_.File();
    writer_.Close();
    // Folded into one line a path; where that cannot be written, the file as
    // added to stays, whole lines only.
    QString error;
    if (!WriteManifest(file, manifest_, &error) && failure_.isEmpty()) {
        failure_ = "the manifest " + file + " cannot be written whole: " + error +
                   "; it stays as the install added to it";
        failureCode_ = ExitManifestUnwritable;
    }
}

} // namespace manifest
