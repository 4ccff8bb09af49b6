#include "platform/dos/Dos.h"
#include "platform/dos/DosImpl.h"
#include "platform/dos/HostFs.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace dos {

namespace {
int16_t WriteErrorOf(int err) {
    return host::ErrorNumberOf(err, DeviceIOError, DeviceIOError);
}

// Reads a whole file; the files the system reads line by line are small.
bool ReadAll(int fd, QByteArray& out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, n);
    }
}

// The line in the code page, with the code page's default character "?" for
// every character it lacks, as the system writes text files (the converters
// would put a control byte there). A character is in the code page when its
// bytes read back as itself. Surrogates go one character at a time, each with
// an encoder of its own, so that no half pair is carried into the next one.
QByteArray EncodeLine(QStringEncoder& encoder, const QString& line) {
    const char* codePage = encoder.name();
    const auto readsBack = [codePage](const QByteArray& bytes, QStringView text) {
        return QString(QStringDecoder(codePage).decode(bytes)) == text;
    };
    const bool surrogates =
        std::any_of(line.begin(), line.end(), [](QChar c) { return c.isSurrogate(); });
    if (!surrogates) {
        QByteArray bytes = encoder.encode(line);
        if (readsBack(bytes, line))
            return bytes;
    }
    QByteArray bytes;
    for (qsizetype i = 0; i < line.size();) {
        const bool pair =
            line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate();
        const QStringView one = QStringView(line).mid(i, pair ? 2 : 1);
        i += one.size();
        if (one.front().isSurrogate() && !pair) {
            bytes += '?';
            continue;
        }
        QStringEncoder alone(codePage);
        const QByteArray encoded = alone.encode(one);
        bytes += readsBack(encoded, one) ? encoded : QByteArray("?");
    }
    return bytes;
}

class HostTextFile : public TextFile {
  public:
    struct Target {
        std::string path;      // the file the lines are for
        std::string writePath; // where they go until Close (a temp beside path)
        std::string folder;
        std::string name;
        bool replace = false;
        bool isNew = false;
    };

    HostTextFile(int fd, OpenMode mode, const QString& codePage, const QString& dosPath,
                 Target target, std::weak_ptr<DirCache> cache)
        : fd_(fd), mode_(mode), encoder_(codePage.toLatin1().constData()),
          decoder_(codePage.toLatin1().constData()), dosPath_(dosPath), target_(std::move(target)),
          cache_(std::move(cache)) {}

    ~HostTextFile() override {
        if (fd_ < 0)
            return;
        if (target_.replace) {
            ::close(fd_);
            ::unlink(target_.writePath.c_str());
            return;
        }
        try {
            Close();
        } catch (const DosError&) {
        }
    }

    void LoadContents() {
        if (!ReadAll(fd_, contents_)) {
            int err = errno;
            ::close(fd_);
            fd_ = -1;
            throw DosError(WriteErrorOf(err), dosPath_);
        }
    }

    void WriteLine(const QString& line) override { WriteLines({line}); }

    void WriteLines(const QStringList& lines) override {
        if (fd_ < 0 || mode_ == OpenMode::Input)
            throw DosError(BadFileMode, dosPath_);
        for (const QString& line : lines) {
            pending_ += EncodeLine(encoder_, line);
            pending_ += "\r\n";
        }
        // The lines go to the file at once: what was written survives an
        // abrupt end, and a full disk surfaces at the lines that did not fit.
        FlushOrRaise();
    }

    QString ReadLine() override {
        if (fd_ < 0 || mode_ != OpenMode::Input)
            throw DosError(BadFileMode, dosPath_);
        if (position_ >= contents_.size())
            throw DosError(InputPastEndOfFile, dosPath_);
        qsizetype end = contents_.indexOf('\n', position_);
        qsizetype next = end < 0 ? contents_.size() : end + 1;
        if (end < 0)
            end = contents_.size();
        QByteArray line = contents_.mid(position_, end - position_);
        if (line.endsWith('\r'))
            line.chop(1);
        position_ = next;
        return decoder_.decode(line);
    }

    bool AtEnd() override { return mode_ != OpenMode::Input || position_ >= contents_.size(); }

    void Close() override {
        if (fd_ < 0)
            return;
        int16_t error = Flush();
        if (::close(fd_) != 0 && error == 0)
            error = WriteErrorOf(errno);
        fd_ = -1;
        if (target_.replace) {
            if (error == 0 && ::rename(target_.writePath.c_str(), target_.path.c_str()) != 0)
                error = host::ErrorNumberOf(errno, PathNotFound, PermissionDenied);
            if (error != 0)
                ::unlink(target_.writePath.c_str());
        }
        if (error == 0 && (target_.isNew || target_.replace))
            if (auto cache = cache_.lock())
                cache->NoteAdded(target_.folder, target_.name, DirCache::Kind::File);
        if (error != 0)
            throw DosError(error, dosPath_);
    }

    bool IsOpen() const override { return fd_ >= 0; }

  private:
    int16_t Flush() {
        const char* data = pending_.constData();
        qsizetype left = pending_.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, data, static_cast<size_t>(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                pending_.clear();
                return WriteErrorOf(errno);
            }
            data += n;
            left -= n;
        }
        pending_.clear();
        return 0;
    }

    void FlushOrRaise() {
        if (int16_t error = Flush())
            throw DosError(error, dosPath_);
    }

    int fd_;
    OpenMode mode_;
    QStringEncoder encoder_;
    QStringDecoder decoder_;
    QString dosPath_;
    Target target_;
    std::weak_ptr<DirCache> cache_;
    QByteArray pending_;
    QByteArray contents_;
    qsizetype position_ = 0;
};

std::string ThroughLink(const std::string& path) {
    struct stat st;
    char real[PATH_MAX];
    if (host::StatNoFollow(path, st) && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), real))
        return real;
    return path;
}

// What stands in the way of writing a file: a folder, the read-only attribute,
// and (for Output, which creates the file anew) a hidden or system file.
void CheckWritable(const Resolved& r, OpenMode mode, const QString& dosPath) {
    struct stat st;
    if (!host::StatFollow(r.host, st))
        return;
    if (S_ISDIR(st.st_mode) || host::IsReadOnly(st))
        throw DosError(PathFileAccessError, dosPath);
    if (mode == OpenMode::Output && (host::HiddenSystemOf(r.host) & (Hidden | System)))
        throw DosError(PathFileAccessError, dosPath);
}
} // namespace

std::unique_ptr<TextFile> Dos::Open(const QString& dosPath, OpenMode mode, bool replaceWhenClosed) {
    DosPath path = impl_->Parse(dosPath, false);
    Resolved r = impl_->Resolve(path);
    if (r.isRoot())
        throw DosError(PathFileAccessError, dosPath);
    HostTextFile::Target target;
    target.path = r.host;
    target.writePath = r.host;
    target.folder = r.parentHost;
    target.name = r.hostName;
    int fd = -1;
    if (mode == OpenMode::Input) {
        fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw DosError(host::ErrorNumberOf(errno, FileNotFound, PermissionDenied), dosPath);
        struct stat st;
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            throw DosError(PathFileAccessError, dosPath);
        }
        auto file = std::make_unique<HostTextFile>(fd, mode, impl_->codePage, dosPath, target,
                                                   impl_->cache);
        file->LoadContents();
        return file;
    }
    CheckWritable(r, mode, dosPath);
    struct stat st;
    target.isNew = !host::StatFollow(r.host, st);
    if (replaceWhenClosed && mode == OpenMode::Output) {
        target.replace = true;
        target.path = ThroughLink(r.host);
        target.writePath = host::TempNameBeside(target.path);
        fd = ::open(target.writePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } else {
        int flags =
            O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OpenMode::Append ? O_APPEND : O_TRUNC);
        fd = ::open(r.host.c_str(), flags, 0666);
    }
    if (fd < 0)
        throw DosError(host::ErrorNumberOf(errno, PathNotFound, PathFileAccessError), dosPath);
    if (target.isNew && !target.replace)
        impl_->cache->NoteAdded(target.folder, target.name, DirCache::Kind::File);
    return std::make_unique<HostTextFile>(fd, mode, impl_->codePage, dosPath, target, impl_->cache);
}

} // namespace dos
