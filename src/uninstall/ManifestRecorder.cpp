#include "uninstall/ManifestRecorder.h"
#include "platform/dos/Dos.h"

namespace manifest {

namespace {

constexpr const char* UpdateListName = "UDList.txt";
constexpr const char* UpdateRecordName = "UDListLast.txt";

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

} // namespace

ManifestRecorder::ManifestRecorder(dos::Dos& dos, QString prefix,
                                   std::function<QString()> programDir)
    : dos_(dos), prefix_(std::move(prefix)), programDir_(std::move(programDir)) {}

ManifestRecorder::~ManifestRecorder() {
    dos_.WatchFileWrites(nullptr);
}

void ManifestRecorder::Start() {
    dos_.WatchFileWrites([this](const QString& host, bool existed) {
        if (existed && !written_.contains(host))
            existedBefore_.insert(dos_.DosPathOfHost(host).toUpper());
        written_.insert(host);
    });
}

// The manifest of the program directory, read and written whole again at the
// first record of the run, so that the run adds to what earlier installs left.
bool ManifestRecorder::Ready() {
    if (writer_.IsOpen())
        return true;
    if (!failure_.isEmpty())
        return false;
    const QString dir = programDir_ ? programDir_() : QString();
    if (dir.isEmpty())
        return false;
    const QString programDir = WithoutTrailingBackslash(dos_.OnDiskPath(dir));
    const QString file = ManifestFile(prefix_, programDir);
    Manifest known;
    QString error;
    if (ReadManifest(file, known, &error))
        manifest_ = known;
    manifest_.programDir = programDir;
    for (const QString& other : ManifestFiles(prefix_)) {
        Manifest m;
        if (other != file && ReadManifest(other, m))
            for (const FileRecord& f : m.files)
                othersFiles_.insert(f.path.toUpper());
    }
    if (!writer_.Open(file, manifest_, &error)) {
        failure_ = "the manifest " + file + " cannot be written: " + error;
        return false;
    }
    return true;
}

void ManifestRecorder::Add(const QByteArray& line) {
    QString error;
    if (!writer_.Add(line, &error) && failure_.isEmpty())
        failure_ = "the manifest " + writer_.File() + " cannot be written: " + error;
}

void ManifestRecorder::Event(const installlog::LogEvent& event) {
    if (const auto* file = std::get_if<installlog::FileEvent>(&event))
        OnFileEvent(*file);
    else if (const auto* dde = std::get_if<installlog::DdeEvent>(&event))
        OnDdeEvent(*dde);
}

FileRecord ManifestRecorder::Measure(const QString& path, FileRecord::Kind kind) {
    FileRecord r;
    r.kind = kind;
    r.path = path;
    const dos::Dos::FileFacts facts = dos_.Facts(path);
    r.size = facts.size;
    r.modified = facts.modifiedMs;
    // A file an earlier install of this manifest put there is the installs' own;
    // so is one that an install into another program directory put there (the
    // settings file in the Windows directory).
    if (const FileRecord* known = manifest_.FindFile(path))
        r.replaced = known->replaced;
    else
        r.replaced =
            existedBefore_.contains(path.toUpper()) && !othersFiles_.contains(path.toUpper());
    if (kind == FileRecord::Kind::Settings) {
        auto file = dos_.Open(path, dos::OpenMode::Input);
        while (!file->AtEnd())
            r.lines << file->ReadLine();
        file->Close();
    }
    return r;
}

void ManifestRecorder::NoteInstalled(const QString& path, FileRecord::Kind kind) {
    try {
        Add(FileLine(manifest_.NoteFile(Measure(path, kind))));
    } catch (const dos::DosError&) {
        // Gone again at once: nothing of it is on the disk to record.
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
    if (event.Failed() || !Ready())
        return;
    const QString& op = event.op;
    const QString& path = event.path;
    if (op == "mkdir") {
        manifest_.NoteFolder(path);
        Add(FolderLine(path));
    } else if (op == "copy" || (op == "unpack" && !event.from.isEmpty())) {
        NoteInstalled(path, FileRecord::Kind::Installed);
    } else if (op == "write") {
        if (IsUpdateList(path)) {
            NoteInstalled(path, FileRecord::Kind::UpdateList);
            NoteUpdateRecordBeside(path);
        } else {
            NoteInstalled(path, FileRecord::Kind::Settings);
        }
    } else if (op == "delete" && manifest_.FindFile(path)) {
        manifest_.DropFile(path);
        Add(GoneLine(path));
    }
}

void ManifestRecorder::OnDdeEvent(const installlog::DdeEvent& event) {
    if (!event.Ok() || !Ready())
        return;
    const QStringList& args = event.request.arguments;
    using Kind = installlog::DdeRequest::Kind;
    if (event.request.kind == Kind::CreateGroup) {
        currentGroup_ = args.value(0);
        Add(GroupLine(manifest_.NoteGroup(currentGroup_, args.value(1))));
    } else if (event.request.kind == Kind::AddItem && !currentGroup_.isEmpty()) {
        const ItemRecord item{args.value(1), args.value(0)};
        manifest_.NoteItem(currentGroup_, item);
        Add(ItemLine(currentGroup_, item));
    }
}

void ManifestRecorder::Finish() {
    if (!writer_.IsOpen())
        return;
    // A merge that did not run leaves the pass's update record unrecorded.
    const QString dir = manifest_.programDir;
    NoteUpdateRecordBeside(dir + "\\" + UpdateListName);
    const QString file = writer_.File();
    writer_.Close();
    QString error;
    if (!WriteManifest(file, manifest_, &error) && failure_.isEmpty())
        failure_ = "the manifest " + file + " cannot be written: " + error;
}

} // namespace manifest
