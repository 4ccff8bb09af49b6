#include "platform/dos/ContentHash.h"
#include "platform/dos/Dos.h"
#include "platform/dos/DosImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

QByteArray Dos::ContentHashOf(const QString& dosPath) const {
    Resolved r;
    try {
        r = impl_->Resolve(impl_->Parse(dosPath, false));
    } catch (const DosError&) {
        return QByteArray();
    }
    if (const auto known = impl_->writtenHashes.find(r.host); known != impl_->writtenHashes.end())
        return QByteArray::fromStdString(known->second);
    const int fd = ::open(r.host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    struct stat st;
    std::string hash;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        hash = dos::ContentHash::OfFile(fd);
    ::close(fd);
    return QByteArray::fromStdString(hash);
}

} // namespace dos
