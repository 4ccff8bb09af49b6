#include "platform/unzip/ZipArchive.h"
#include "platform/unzip/UnzipControl.h"
#include <QSet>
#include <QStringDecoder>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace unzip {

namespace {

constexpr size_t ReadBufferSize = 1 << 20;
constexpr uint8_t DosVolumeLabel = 0x08;
constexpr uint8_t DosDirectory = 0x10;

QString ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Names come from libzip in UTF-8 (CP437 converted unless the UTF-8 flag is set);
// a name flagged UTF-8 that is not valid UTF-8 cannot be decoded.
bool DecodeName(const char* raw, QString& name) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    name = decoder(QByteArray(raw));
    return !decoder.hasError();
}

QString UpperKey(const QStringList& parts, qsizetype count) {
    return parts.mid(0, count).join('\\').toUpper();
}

} // namespace

ZipArchive::~ZipArchive() {
    if (za_)
        zip_discard(za_);
    if (map_)
        ::munmap(map_, mapSize_);
}

bool ZipArchive::IdentityOf(const QString& hostPath, Identity& identity) {
    struct stat st;
    if (::stat(hostPath.toLocal8Bit().constData(), &st) != 0)
        return false;
    identity = {static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino),
                static_cast<unsigned long long>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return true;
}

bool ZipArchive::StillSameFile(const QString& hostPath) const {
    Identity now;
    return za_ && hostPath == hostPath_ && IdentityOf(hostPath, now) && now == identity_;
}

// A memory map spares libzip a seek and a read for every header it checks.
Refusal ZipArchive::Open(const QString& hostPath) {
    hostPath_ = hostPath;
    const int fd = ::open(hostPath.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return {StatusNoArchive, "cannot open archive " + hostPath};
    }
    identity_ = {
        static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
        static_cast<unsigned long long>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    mapSize_ = static_cast<size_t>(st.st_size);
    if (mapSize_ > 0) {
        map_ = ::mmap(nullptr, mapSize_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map_ == MAP_FAILED)
            map_ = nullptr;
    }
    ::close(fd);
    if (mapSize_ > 0 && !map_)
        return {StatusNoArchive, "cannot map archive " + hostPath};
    zip_error_t sourceError;
    zip_error_init(&sourceError);
    zip_source_t* source = zip_source_buffer_create(map_, mapSize_, 0, &sourceError);
    zip_error_fini(&sourceError);
    if (!source)
        return {StatusNoArchive, "cannot read archive " + hostPath};
    zip_error_t openError;
    zip_error_init(&openError);
    za_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &openError);
    const int error = zip_error_code_zip(&openError);
    zip_error_fini(&openError);
    if (!za_) {
        zip_source_free(source);
        return {StatusDamaged, "cannot open archive: " + ZipErrorText(error)};
    }
    const zip_int64_t count = zip_get_num_entries(za_, 0);
    if (count < 0)
        return {StatusDamaged, "unreadable archive directory"};
    members_.reserve(static_cast<size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        Member member;
        if (Refusal refusal = CheckMember(static_cast<uint64_t>(i), member))
            return refusal;
        members_.push_back(std::move(member));
    }
    return CheckNameClashes();
}

Refusal ZipArchive::CheckMember(uint64_t index, Member& member) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, index, ZIP_FL_ENC_STRICT, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
        return {StatusDamaged, QString("member %1 unreadable").arg(index)};
    member.index = index;
    // CP437 shows control bytes as glyphs; as a DOS name they are control characters.
    if (const char* raw = zip_get_name(za_, index, ZIP_FL_ENC_RAW))
        for (const char* c = raw; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
                return {StatusUnsafeName, "control character in name"};
    if (!DecodeName(st.name, member.name))
        return {StatusUnsafeName, "member name cannot be decoded"};
    const QString quoted = "\"" + member.name + "\"";
    const QString nameReason = CheckMemberName(member.name, member.path);
    if (!nameReason.isEmpty())
        return {StatusUnsafeName, nameReason + ": " + quoted};
    if (st.encryption_method != ZIP_EM_NONE)
        return {StatusEncrypted, "encrypted member " + quoted};
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
        return {StatusUnsupportedMethod,
                QString("compression method %1 of member %2").arg(st.comp_method).arg(quoted)};
    member.size = st.size;
    member.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za_, index, 0, &opsys, &attributes) != 0)
        return {StatusDamaged, "unreadable attributes of member " + quoted};
    if (opsys == ZIP_OPSYS_UNIX) {
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type == S_IFDIR)
            member.path.folder = true;
        else if (type != 0 && type != S_IFREG)
            return {StatusNotPlainMember, "not a plain file or folder: " + quoted};
    } else {
        if (attributes & DosVolumeLabel)
            return {StatusNotPlainMember, "volume label member " + quoted};
        if (attributes & DosDirectory)
            member.path.folder = true;
    }
    if (member.path.folder && member.size != 0)
        return {StatusNotPlainMember, "folder member with data: " + quoted};
    return {};
}

// DOS names are case-insensitive: a name that is a file in one member and a
// folder in another cannot both be unpacked.
Refusal ZipArchive::CheckNameClashes() const {
    QSet<QString> files, folders;
    for (const Member& m : members_) {
        const qsizetype depth = m.path.parts.size();
        for (qsizetype k = 1; k < depth; ++k)
            folders.insert(UpperKey(m.path.parts, k));
        (m.path.folder ? folders : files).insert(UpperKey(m.path.parts, depth));
    }
    for (const QString& f : files)
        if (folders.contains(f))
            return {StatusUnsafeName, "\"" + f + "\" is both a file and a folder"};
    return {};
}

uint64_t ZipArchive::UnpackedBytes() const {
    uint64_t total = 0;
    for (const Member& m : members_)
        total += m.size;
    return total;
}

QString ZipArchive::Read(const Member& member,
                         const std::function<bool(const char*, size_t)>& sink) {
    zip_file_t* file = zip_fopen_index(za_, member.index, 0);
    if (!file)
        return "cannot read member: " + QString::fromUtf8(zip_strerror(za_));
    if (buffer_.empty())
        buffer_.resize(ReadBufferSize);
    QString reason;
    uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer_.data(), buffer_.size());
        if (n < 0) {
            reason = "damaged member: " + QString::fromUtf8(zip_file_strerror(file));
            break;
        }
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        if (total > member.size) {
            reason = "member longer than the archive says";
            break;
        }
        if (!sink(buffer_.data(), static_cast<size_t>(n))) {
            reason = "write failed";
            break;
        }
    }
    const int closed = zip_fclose(file);
    if (reason.isEmpty() && closed != 0)
        reason = "damaged member: " + ZipErrorText(closed);
    if (reason.isEmpty() && total != member.size)
        reason = "member shorter than the archive says";
    return reason;
}

} // namespace unzip
