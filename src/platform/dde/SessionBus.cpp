// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dde/SessionBus.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QtEndian>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace dde {

namespace {

using Clock = std::chrono::steady_clock;

// A sign-in answer longer than this is not from a bus (it sends "OK" and 32
// hex digits).
constexpr int LongestAuthLine = 512;
constexpr char MethodReturn = 2;

class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the socket to be ready for events; false when the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int left = MillisecondsLeft(deadline);
        const int ready = ::poll(&p, 1, left);
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool SendAll(int fd, const QByteArray& data, Clock::time_point deadline) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(fd, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads until `enough` says the bytes received so far are enough, the peer
// closes, or the deadline passes.
template <typename Enough>
bool ReceiveUntil(int fd, QByteArray& received, Clock::time_point deadline, Enough enough) {
    char chunk[256];
    while (!enough(received)) {
        if (!WaitFor(fd, POLLIN, deadline))
            return false;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return false;
        if (n > 0)
            received.append(chunk, n);
    }
    return true;
}

std::optional<QByteArray> ReceiveLine(int fd, QByteArray& pending, Clock::time_point deadline) {
    const bool complete = ReceiveUntil(fd, pending, deadline, [](const QByteArray& r) {
        return r.contains("\r\n") || r.size() > LongestAuthLine;
    });
    const qsizetype end = pending.indexOf("\r\n");
    if (!complete || end < 0)
        return std::nullopt;
    const QByteArray line = pending.left(end);
    pending.remove(0, end + 2);
    return line;
}

void AppendU32(QByteArray& m, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    m.append(bytes, 4);
}

void PadTo(QByteArray& m, int alignment) {
    while (m.size() % alignment != 0)
        m.append('\0');
}

// One header field of a message: its code, then a variant holding a string or
// an object path.
void AppendField(QByteArray& m, char code, char type, const QByteArray& value) {
    PadTo(m, 8);
    m.append(code);
    m.append('\1');
    m.append(type);
    m.append('\0');
    PadTo(m, 4);
    AppendU32(m, static_cast<quint32>(value.size()));
    m.append(value);
    m.append('\0');
}

// The registration every client sends first: org.freedesktop.DBus.Hello, in
// little-endian wire form, serial 1, no body.
QByteArray HelloMessage() {
    QByteArray m;
    m.append("l\1\0\1", 4); // little endian, method call, no flags, version 1
    AppendU32(m, 0);        // body length
    AppendU32(m, 1);        // serial
    AppendU32(m, 0);        // header fields length, set below
    const qsizetype fieldsStart = m.size();
    AppendField(m, 1, 'o', "/org/freedesktop/DBus");
    AppendField(m, 2, 's', "org.freedesktop.DBus");
    AppendField(m, 3, 's', "Hello");
    AppendField(m, 6, 's', "org.freedesktop.DBus");
    qToLittleEndian(static_cast<quint32>(m.size() - fieldsStart), m.data() + 12);
    PadTo(m, 8);
    return m;
}

// Sign in with the process's user (EXTERNAL), then register and wait for the
// reply's fixed header.
BusReach SignInAndRegister(int fd, Clock::time_point deadline) {
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::getuid()));
    if (!SendAll(fd, QByteArray(1, '\0') + "AUTH EXTERNAL " + uid.toHex() + "\r\n", deadline))
        return BusReach::Unusable;
    QByteArray pending;
    const std::optional<QByteArray> answer = ReceiveLine(fd, pending, deadline);
    if (!answer)
        return BusReach::Unusable;
    if (answer->startsWith("REJECTED"))
        return BusReach::NotChecked;
    if (!answer->startsWith("OK "))
        return BusReach::Unusable;
    if (!SendAll(fd, "BEGIN\r\n" + HelloMessage(), deadline))
        return BusReach::Unusable;
    const bool header =
        ReceiveUntil(fd, pending, deadline, [](const QByteArray& r) { return r.size() >= 16; });
    const bool isReply =
        header && (pending[0] == 'l' || pending[0] == 'B') && pending[1] == MethodReturn;
    return isReply ? BusReach::Usable : BusReach::Unusable;
}

// A unix socket address: a path, or a name in the abstract namespace. No
// result when nothing listens there, so that the next address is tried, as
// QtDBus would.
std::optional<BusReach> ReachUnixSocket(const QByteArray& name, bool abstract,
                                        Clock::time_point deadline) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (name.isEmpty() || offset + name.size() >= sizeof where.sun_path)
        return std::nullopt;
    std::memcpy(where.sun_path + offset, name.constData(), name.size());
    const socklen_t length =
        offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1);
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0)
        return BusReach::Unusable;
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&where), length) != 0) {
        // A full backlog (EAGAIN) is a bus that takes no connection in time.
        if (errno == EAGAIN || errno == EINPROGRESS)
            return BusReach::Unusable;
        return std::nullopt;
    }
    return SignInAndRegister(socket.fd(), deadline);
}

// A value of an address: "%2f" and the like stand for the byte they name.
QByteArray Unescaped(const QString& value) {
    return QByteArray::fromPercentEncoding(value.toUtf8());
}

// One entry of an address. No result when nothing listens there.
std::optional<BusReach> ReachEntry(const QString& entry, Clock::time_point deadline) {
    const qsizetype colon = entry.indexOf(':');
    if (colon < 0 || entry.left(colon) != "unix")
        return BusReach::NotChecked;
    for (const QString& pair : entry.mid(colon + 1).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        const QString key = pair.left(equals);
        if (equals > 0 && (key == "path" || key == "abstract"))
            return ReachUnixSocket(Unescaped(pair.mid(equals + 1)), key == "abstract", deadline);
    }
    return BusReach::NotChecked;
}

} // namespace

// The first entry where something listens is the bus, whether it answers or
// not; an entry this check cannot try before it leaves the bus to QtDBus.
BusReach ReachBus(const QString& address, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (const QString& entry : address.split(';', Qt::SkipEmptyParts)) {
        if (const std::optional<BusReach> reach = ReachEntry(entry, deadline))
            return *reach;
    }
    return BusReach::Unusable;
}

BusReach ReachSessionBus(int timeoutMs) {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return ReachBus(address, timeoutMs);
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QByteArray socket = QFile::encodeName(runtimeDir + "/bus");
    struct stat st;
    if (runtimeDir.isEmpty() || ::stat(socket.constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return BusReach::NotChecked;
    return ReachUnixSocket(socket, false, Clock::now() + std::chrono::milliseconds(timeoutMs))
        .value_or(BusReach::Unusable);
}

} // namespace dde
