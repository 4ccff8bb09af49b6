// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/unzip/UnzipControl.h"
#include "platform/dos/Dos.h"
#include "platform/dos/HostFs.h"
#include "platform/unzip/Destination.h"
#include "platform/unzip/ZipArchive.h"
#include <QHash>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace unzip {

namespace {

QVariant AsType(PropertyType type, const QVariant& value) {
    using enum PropertyType;
    switch (type) {
    case Text:
        return value.toString();
    case Boolean:
        // True is stored as -1, so any nonzero number becomes -1.
        return QVariant::fromValue<int16_t>(value.toInt() != 0 ? -1 : 0);
    case Int16:
        return QVariant::fromValue<int16_t>(static_cast<int16_t>(value.toInt()));
    case Int32:
        // Read as 64 bits and then cut to 32, so the text "4294967295" becomes -1; toInt would
        // fail on it and give 0.
        return QVariant::fromValue<int32_t>(static_cast<int32_t>(value.toLongLong()));
    }
    return value;
}

QString FolderOf(const QString& dosPath) {
    const qsizetype slash = dosPath.lastIndexOf('\\');
    // The backslash is kept: "C:\A\B.ZIP" gives "C:\A\". A name without a folder gives an empty
    // text.
    return slash < 0 ? QString() : dosPath.left(slash + 1);
}

QString NameOf(const QString& dosPath) {
    // Without a backslash lastIndexOf gives -1, so mid starts at 0 and the whole text is the name.
    return dosPath.mid(dosPath.lastIndexOf('\\') + 1);
}

// Events 9 and 10, raised at most every 50 ms and always at 100 %.
class Progress {
  public:
    Progress(UnzipControl& control, const QString& archiveName, uint64_t total)
        : control_(control), archiveName_(archiveName), total_(total) {}
    void Member(const QStringList* parts) {
        // Only the pointer is kept, so the parts must outlive this object; Unpack holds the
        // archive that owns them until after Finish.
        parts_ = parts;
        Maybe();
    }
    void Add(uint64_t bytes) {
        done_ += bytes;
        Maybe();
    }
    void Finish() { Raise(100); }

  private:
    void Maybe() {
        const auto now = std::chrono::steady_clock::now();
        // raised_ lets the first call through, when last_ holds no time yet.
        if (raised_ && now - last_ < std::chrono::milliseconds(50))
            return;
        last_ = now;
        raised_ = true;
        // Without the test, an unpack of empty files or folders alone would divide by zero. With
        // 50 of 200 bytes done the result is 25. Members that were skipped add nothing, so the
        // last step to 100 can be a jump.
        Raise(total_ == 0 ? 100 : static_cast<int32_t>(done_ * 100 / total_));
    }
    void Raise(int32_t percent) {
        if (parts_)
            member_ = parts_->join('\\');
        if (control_.OnEvent10)
            control_.OnEvent10(member_, 0, 0);
        if (control_.OnEvent9)
            control_.OnEvent9(archiveName_, percent, 0);
    }
    UnzipControl& control_;
    QString archiveName_;
    QString member_;
    const QStringList* parts_ = nullptr; // of the member in hand, joined only when shown
    uint64_t total_;
    uint64_t done_ = 0;
    bool raised_ = false;
    std::chrono::steady_clock::time_point last_;
};

// Where the members' data come from at their turn: made ahead into unnamed
// files on worker threads (put in place here), or, where the destination takes
// no unnamed files, inflated ahead into memory and written here. After the
// disk refused a member made ahead, everything ahead is discarded and the rest
// is made at its turn, one by one, as it would have been without workers.
class MemberData {
  public:
    MemberData(ZipArchive& archive, std::vector<const Member*> files, const QString& hostFolder)
        : archive_(archive) {
        const std::string folder = dos::host::Encode(hostFolder);
        if (UnpackAhead::TakesUnnamedFiles(folder)) {
            struct stat st;
            device_ = ::stat(folder.c_str(), &st) == 0 ? st.st_dev : 0;
            ahead_ = std::make_unique<UnpackAhead>(archive, std::move(files), folder);
        } else {
            inflated_ = std::make_unique<InflateAhead>(archive, std::move(files));
        }
    }
    // Made ahead: the unnamed file (or why its data are damaged), for a target
    // in hostFolder. Nothing when it is to be written at its turn.
    UnpackAhead::Unpacked Take(const QString& hostFolder) {
        if (inflated_ || !ahead_)
            return {};
        UnpackAhead::Unpacked unpacked = ahead_->Take();
        if (!unpacked.file && unpacked.reason.isEmpty()) {
            ahead_.reset(); // the disk's failure: it meets the disk as it would have
        } else if (unpacked.file && !OnSameDevice(hostFolder)) {
            unpacked.file.reset(); // a folder on another file system: written there
        }
        return unpacked;
    }
    // The member's data at its turn, as ZipArchive::Read gives them.
    QString Read(const Member& member, const std::function<bool(const char*, size_t)>& sink) {
        return inflated_ ? inflated_->Read(sink) : archive_.Read(member, sink);
    }
    void Skip() {
        if (inflated_)
            inflated_->Skip();
        else if (ahead_)
            ahead_->Skip();
    }

  private:
    bool OnSameDevice(const QString& hostFolder) {
        if (const auto known = sameDevice_.constFind(hostFolder); known != sameDevice_.cend())
            return *known;
        struct stat st;
        const bool same =
            ::stat(dos::host::Encode(hostFolder).c_str(), &st) == 0 && st.st_dev == device_;
        sameDevice_.insert(hostFolder, same);
        return same;
    }
    ZipArchive& archive_;
    std::unique_ptr<UnpackAhead> ahead_;
    std::unique_ptr<InflateAhead> inflated_;
    dev_t device_ = 0;
    QHash<QString, bool> sameDevice_;
};

// Writes one member beside its target and puts it in place only when its whole
// data has been read and its CRC checked. Modes come from the umask alone.
int WriteMember(dos::Dos& dos, MemberData& data, const Member& member, const QString& hostFolder,
                const QString& hostTarget, Progress& progress, QString& reason) {
    UnpackAhead::Unpacked unpacked = data.Take(hostFolder);
    if (!unpacked.reason.isEmpty()) {
        reason = unpacked.reason;
        return dos::DeviceIOError;
    }
    if (unpacked.file) {
        unpacked.file->SetTarget(dos::host::Encode(hostTarget));
        progress.Add(member.size);
        if (const int error = dos.PutInPlace(*unpacked.file)) {
            reason = "cannot put in place " + hostTarget;
            return error;
        }
        return 0;
    }
    dos::host::PendingFile file(dos::host::Encode(hostTarget));
    if (file.error() != 0) {
        reason = "cannot create " + hostTarget;
        return file.error();
    }
    reason = data.Read(member, [&](const char* bytes, size_t size) {
        if (file.Write(bytes, size) != 0)
            return false;
        progress.Add(size);
        return true;
    });
    if (!reason.isEmpty()) {
        file.Fail(dos::DeviceIOError);
        return file.error();
    }
    if (member.mtime != 0) {
        const struct timespec times[2] = {{member.mtime, 0}, {member.mtime, 0}};
        ::futimens(file.fd(), times);
    }
    if (const int error = dos.PutInPlace(file)) {
        reason = "cannot put in place " + hostTarget;
        return error;
    }
    return 0;
}

// What became of one member of an unpack: written (or its folder made), or why not.
struct MemberResult {
    // True by default, so returning {} reports success.
    bool written = true;
    QString reason;
};

// One member of an unpack, in the order of the archive: its folders made, its
// data (made ahead) put in place, and each reported.
MemberResult UnpackMember(UnzipControl& control, dos::Dos& dos, Destination& destination,
                          MemberData& inflated, Progress& progress, const Member& member) {
    const QStringList& parts = member.path.parts;
    const bool folder = member.path.folder;
    const QString dosPath = destination.DosPathOf(parts, parts.size());
    progress.Member(&parts);
    if (!destination.FitsOnHost(parts)) {
        if (!folder)
            inflated.Skip();
        if (control.OnFileWritten && !folder)
            control.OnFileWritten(dosPath, dos::BadFileName);
        else if (control.OnFolderMade && folder)
            control.OnFolderMade(dosPath, dos::BadFileName);
        return {false, "a path longer than the host allows: " + dosPath};
    }
    const Destination::FolderResult made =
        destination.EnsureFolder(parts, folder ? parts.size() : parts.size() - 1);
    if (made.error != 0) {
        if (!folder)
            inflated.Skip();
        return {false, "cannot create the folder of " + dosPath};
    }
    if (folder) {
        destination.KeepFolders(made.made);
        return {};
    }
    QString reason;
    const int error = WriteMember(dos, inflated, member, made.host,
                                  destination.FileIn(made.host, parts.back()), progress, reason);
    MemberResult result;
    if (error != 0) {
        result = {false, reason + ": " + dosPath};
        destination.RemoveFolders(made.made);
    } else {
        destination.KeepFolders(made.made);
    }
    if (control.OnFileWritten)
        control.OnFileWritten(dosPath, error);
    return result;
}

} // namespace

const std::vector<PropertyInfo>& PropertyTable() {
    using enum PropertyType;
    // The third value is what the property is reset to. In the Text rows it is a filler, since
    // ResetValueOf gives an empty text for those.
    static const std::vector<PropertyInfo> table = {
        {ActionProperty, Int16, NoAction},
        {5, Boolean, -1},
        {19, Boolean, 0},
        {21, Text, 0},
        {20, Boolean, 0},
        {DestinationProperty, Text, 0},
        {18, Boolean, 0},
        {StatusProperty, Int16, StatusOk},
        {FileSpecProperty, Text, 0},
        {8, Boolean, 0},
        {6, Boolean, -1},
        {22, Boolean, 0},
        {7, Boolean, -1},
        {15, Boolean, 0},
        {13, Boolean, 0},
        {10, Boolean, -1},
        {11, Boolean, 0},
        {14, Boolean, -1},
        {16, Int32, 0},
        {17, Text, 0},
        {12, Boolean, 0},
        {3, Int32, -1},
        {OptionProperty, Int32, 0},
        {9, Boolean, 0},
        {33, Int32, 0},
        {28, Int16, 0},
        {29, Int16, 0},
        {30, Int32, 0},
        {27, Int32, 0},
        {31, Text, 0},
        {32, Text, 0},
        {25, Int32, 0},
        {26, Int32, 0},
        {ArchivePathProperty, Text, 0},
        {35, Boolean, 0},
        {37, Text, 0},
        {43, Int32, 0},
        {42, Int32, 0},
    };
    return table;
}

PropertyType TypeOf(int dispatchId) {
    for (const PropertyInfo& property : PropertyTable())
        if (property.dispatchId == dispatchId)
            return property.type;
    // A number not in the table is still accepted and treated as a 32-bit integer.
    return PropertyType::Int32;
}

QVariant ResetValueOf(const PropertyInfo& property) {
    return AsType(property.type, property.type == PropertyType::Text
                                     ? QVariant(QString())
                                     : QVariant(property.resetValue));
}

UnzipControl::UnzipControl(dos::Dos& dos) : dos_(dos) {}
UnzipControl::~UnzipControl() = default;

void UnzipControl::SetProperty(int dispatchId, const QVariant& value) {
    properties_[dispatchId] = AsType(TypeOf(dispatchId), value);
    // Listeners get the converted value, not the one passed in, and they get it before the action
    // starts.
    if (OnPropertySet)
        OnPropertySet(dispatchId, properties_[dispatchId]);
    // The pass runs to its end within this call, so the caller can read the status property as
    // soon as the assignment returns.
    if (dispatchId == ActionProperty)
        RunAction(properties_[dispatchId].value<int16_t>());
}

QVariant UnzipControl::GetProperty(int dispatchId) const {
    const auto it = properties_.find(dispatchId);
    if (it != properties_.end())
        return it->second;
    const PropertyType type = TypeOf(dispatchId);
    // A property never set reads as empty or zero, not as its reset value: number 5 resets to -1
    // but reads 0 until something is stored.
    return type == PropertyType::Text ? QVariant(QString()) : AsType(type, 0);
}

QString UnzipControl::Text(int dispatchId) const {
    return GetProperty(dispatchId).toString();
}

void UnzipControl::RunAction(int16_t action) {
    int16_t status = StatusOk;
    switch (action) {
    case NoAction:
        // Returns before the status is stored, so setting the action back to none keeps the result
        // of the last pass readable.
        return;
    case FirstPassAction:
        status = FirstPass();
        break;
    case UnpackAction:
        status = Unpack();
        break;
    default:
        status = StatusUnknownAction;
        lastReason_ = QString("unknown action %1").arg(action);
        break;
    }
    // Stored directly and not through SetProperty, so OnPropertySet is not raised for the status.
    properties_[StatusProperty] = QVariant::fromValue<int16_t>(status);
}

void UnzipControl::Refuse(int16_t, const QString& reason) {
    lastReason_ = reason;
    if (OnRefused)
        OnRefused(Text(ArchivePathProperty), reason);
}

// Opens the archive (or keeps the one the first pass opened, when the file is
// unchanged) and makes every check that decides whether it can be unpacked into
// destination. A refusal is reported and the archive let go.
int16_t UnzipControl::CheckArchive(const QString& archivePath, Destination& destination) {
    Refusal refusal;
    QString host;
    QByteArray onImage; // an archive on a disk image is read whole from it
    bool fromImage = false;
    if (archivePath.isEmpty()) {
        refusal = {StatusNoArchive, "no archive named"};
    } else {
        try {
            fromImage = dos_.IsImageDrive(dos_.FullPath(archivePath).at(0));
            if (fromImage)
                onImage = dos_.ReadImageFile(archivePath);
            else
                host = dos_.HostPath(archivePath);
        } catch (const dos::DosError& e) {
            refusal = {StatusNoArchive, e.message()};
        }
    }
    if (!refusal && fromImage) {
        archive_ = std::make_unique<ZipArchive>();
        refusal = archive_->OpenBytes(std::move(onImage), archivePath);
    } else if (!refusal && !(archive_ && archive_->StillSameFile(host))) {
        archive_ = std::make_unique<ZipArchive>();
        refusal = archive_->Open(host);
    }
    if (!refusal)
        refusal = destination.Prepare();
    if (!refusal)
        refusal = destination.CheckMembers(archive_->Members());
    if (!refusal)
        refusal = destination.CheckSpace(archive_->Members());
    if (refusal) {
        archive_.reset();
        Refuse(refusal.status, refusal.reason);
    }
    return refusal.status;
}

// The first pass is given the archive alone; it checks against the folder the
// archive is in (where the copy pass unpacks it) unless a destination is set.
int16_t UnzipControl::FirstPass() {
    lastReason_.clear();
    const QString archivePath = Text(ArchivePathProperty);
    QString folder = Text(DestinationProperty);
    if (folder.isEmpty()) {
        try {
            // The full path is taken first, because a bare file name has no folder part for
            // FolderOf to return.
            folder = FolderOf(dos_.FullPath(archivePath));
        } catch (const dos::DosError& e) {
            Refuse(StatusNoArchive, e.message());
            return StatusNoArchive;
        }
    }
    Destination destination(dos_, folder);
    return CheckArchive(archivePath, destination);
}

int16_t UnzipControl::Unpack() {
    lastReason_.clear();
    const QString archivePath = Text(ArchivePathProperty);
    const QString folder = Text(DestinationProperty);
    const QString pattern = Text(FileSpecProperty);
    if (folder.isEmpty()) {
        Refuse(StatusBadDestination, "no destination");
        return StatusBadDestination;
    }
    Destination destination(dos_, folder);
    destination.onFolderMade = OnFolderMade;
    if (const int16_t status = CheckArchive(archivePath, destination))
        return status;
    const std::unique_ptr<ZipArchive> held = std::move(archive_);
    ZipArchive& archive = *held;
    std::vector<const Member*> chosen;
    uint64_t total = 0;
    for (const Member& m : archive.Members())
        if (m.path.folder || MatchesFileSpec(m.path.parts.back(), pattern)) {
            chosen.push_back(&m);
            total += m.size;
        }

    // Made on worker threads; put in place and reported here.
    std::vector<const Member*> files;
    for (const Member* m : chosen)
        if (!m->path.folder)
            files.push_back(m);
    MemberData inflated(archive, std::move(files), destination.HostFolder());

    Progress progress(*this, NameOf(archivePath), total);
    bool allWritten = true;
    for (const Member* m : chosen) {
        const MemberResult result = UnpackMember(*this, dos_, destination, inflated, progress, *m);
        if (!result.written) {
            allWritten = false;
            lastReason_ = result.reason;
        }
    }
    progress.Finish();
    return allWritten ? StatusOk : StatusMemberFailed;
}

} // namespace unzip
