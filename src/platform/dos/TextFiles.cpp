// SPDX-License-Identifier: GPL-3.0-or-later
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
constexpr qsizetype kGathered = 1 << 16;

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
// The check's decoder is the caller's, made once (finding a converter by its
// name costs more than the line), and starts afresh for every check.
QByteArray EncodeLine(QStringEncoder& encoder, QStringDecoder& check, const QString& line) {
    const char* codePage = encoder.name();
    const auto readsBack = [&check](const QByteArray& bytes, QStringView text) {
        check.resetState();
        return QString(check.decode(bytes)) == text;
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
        std::string folder; // where the file's name is
        std::string name;
        bool isNew = false;
        std::weak_ptr<HeldFiles> held; // where a file written in place is held
        std::pair<dev_t, ino_t> identity{};
    };

    // fd for a file written in place; replacement for one that takes its
    // target's place when it is closed.
    HostTextFile(int fd, std::unique_ptr<host::PendingFile> replacement, OpenMode mode,
                 const QString& codePage, const QString& dosPath, Target target,
                 std::weak_ptr<DirCache> cache)
        : fd_(fd), replacement_(std::move(replacement)), mode_(mode),
          encoder_(codePage.toLatin1().constData()), decoder_(codePage.toLatin1().constData()),
          check_(codePage.toLatin1().constData()), dosPath_(dosPath), target_(std::move(target)),
          cache_(std::move(cache)) {}

    // A file that replaces when closed is discarded unless Close put it in place.
    ~HostTextFile() override {
        if (fd_ < 0)
            return;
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
        if (!IsOpen() || mode_ == OpenMode::Input)
            throw DosError(BadFileMode, dosPath_);
        for (const QString& line : lines) {
            pending_ += EncodeLine(encoder_, check_, line);
            pending_ += "\r\n";
        }
        // The lines go to the file at once: what was written survives an
        // abrupt end, and a full disk surfaces at the lines that did not fit.
        // A file that replaces another has no name before it is closed, so its
        // lines are gathered and written in few writes.
        if (!replacement_ || pending_.size() >= kGathered)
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
        if (!IsOpen())
            return;
        int16_t error = Flush();
        const bool replaced = replacement_ != nullptr;
        if (replaced) {
            // A file that failed to take a line never takes the old one's place.
            error = replacement_->PutInPlace();
            replacement_.reset();
        } else {
            if (::close(fd_) != 0 && error == 0)
                error = WriteErrorOf(errno);
            fd_ = -1;
            Release();
        }
        if (error == 0 && (target_.isNew || replaced))
            if (auto cache = cache_.lock())
                cache->Changed(
                    DirCache::Change::Added(target_.folder, target_.name, DirCache::Kind::File));
        if (error != 0)
            throw DosError(error, dosPath_);
    }

    bool IsOpen() const override { return fd_ >= 0 || replacement_ != nullptr; }

  private:
    void Release() {
        if (auto held = target_.held.lock()) {
            auto it = held->open.find(target_.identity);
            if (it != held->open.end())
                held->open.erase(it);
        }
    }

    int16_t Flush() {
        int16_t error = 0;
        if (replacement_)
            error = replacement_->Write(pending_.constData(), static_cast<size_t>(pending_.size()));
        else if (!host::WriteAll(fd_, pending_.constData(), static_cast<size_t>(pending_.size())))
            error = WriteErrorOf(errno);
        pending_.clear();
        return error;
    }

    void FlushOrRaise() {
        if (int16_t error = Flush())
            throw DosError(error, dosPath_);
    }

    int fd_;
    std::unique_ptr<host::PendingFile> replacement_;
    OpenMode mode_;
    QStringEncoder encoder_;
    QStringDecoder decoder_;
    QStringDecoder check_; // reads each written line back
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
    if (const OnImage at = impl_->ImageAt(dosPath))
        return impl_->ImageOpen(at, mode);
    DosPath path = impl_->Parse(dosPath, false);
    Resolved r = impl_->Resolve(path);
    if (r.isRoot())
        throw DosError(PathFileAccessError, dosPath);
    HostTextFile::Target target{r.parentHost, r.hostName};
    if (mode == OpenMode::Input) {
        const int fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw DosError(host::ErrorNumberOf(errno, FileNotFound, PermissionDenied), dosPath);
        struct stat st;
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            throw DosError(PathFileAccessError, dosPath);
        }
        auto file = std::make_unique<HostTextFile>(fd, nullptr, mode, impl_->codePage, dosPath,
                                                   target, impl_->cache);
        file->LoadContents();
        return file;
    }
    CheckWritable(r, mode, dosPath);
    struct stat st;
    target.isNew = !host::StatFollow(r.host, st);
    impl_->NoteFileWrite(r.host, !target.isNew);
    if (replaceWhenClosed && mode == OpenMode::Output) {
        const std::string written = ThroughLink(r.host);
        impl_->SweepLeftovers(host::ParentOf(written));
        auto replacement = std::make_unique<host::PendingFile>(written);
        replacement->SetDurable(); // a settings file or a list: on the disk before in place
        if (replacement->error() != 0)
            throw DosError(replacement->error(), dosPath);
        return std::make_unique<HostTextFile>(-1, std::move(replacement), mode, impl_->codePage,
                                              dosPath, target, impl_->cache);
    }
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OpenMode::Append ? O_APPEND : O_TRUNC);
    const int fd = ::open(r.host.c_str(), flags, 0666);
    if (fd < 0)
        throw DosError(host::ErrorNumberOf(errno, PathNotFound, PathFileAccessError), dosPath);
    if (target.isNew)
        impl_->cache->Changed(
            DirCache::Change::Added(target.folder, target.name, DirCache::Kind::File));
    target.isNew = false; // noted already
    if (::fstat(fd, &st) == 0) {
        target.identity = {st.st_dev, st.st_ino};
        target.held = impl_->held;
        impl_->held->open.insert(target.identity);
    }
    return std::make_unique<HostTextFile>(fd, nullptr, mode, impl_->codePage, dosPath, target,
                                          impl_->cache);
}

} // namespace dos
