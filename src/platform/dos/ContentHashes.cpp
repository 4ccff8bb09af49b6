// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/ContentHash.h"
#include "platform/dos/Dos.h"
#include "platform/dos/DosImpl.h"
#include "platform/dos/HostFs.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

using WrittenHashes = std::unordered_map<std::string, std::string>;

// A hash noted in written under the same host path is answered without opening the file. Otherwise
// the file is read through, and one that cannot be opened, is not a regular file or fails while
// read gives an empty result.
QByteArray HashOf(const WrittenHashes& written, const std::string& host) {
    if (const auto known = written.find(host); known != written.end())
        return QByteArray::fromStdString(known->second);
    // O_NONBLOCK keeps the open of a named pipe without a writer from hanging; the fstat below
    // then turns away whatever is not a regular file.
    const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    struct stat st;
    std::string hash;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        hash = dos::ContentHash::OfFile(fd);
    ::close(fd);
    return QByteArray::fromStdString(hash);
}

} // namespace

QByteArray Dos::ContentHashOf(const QString& dosPath) const {
    try {
        return HashOf(impl_->writtenHashes, impl_->Resolve(impl_->Parse(dosPath, false)).host);
    } catch (const DosError&) {
        return QByteArray();
    }
}

Dos::FileFacts Dos::Facts(const QString& dosPath, QByteArray& contentHash) const {
    const Resolved r = impl_->Resolve(impl_->Parse(dosPath, false));
    struct stat st;
    if (!host::StatFollow(r.host, st))
        throw DosError(host::ErrorNumberOf(errno, FileNotFound, PermissionDenied), dosPath);
    contentHash = S_ISREG(st.st_mode) ? HashOf(impl_->writtenHashes, r.host) : QByteArray();
    // Folders report size 0. The time is in milliseconds: 5 s and 250000000 ns give 5250.
    return {S_ISDIR(st.st_mode) ? 0 : static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000};
}

} // namespace dos
