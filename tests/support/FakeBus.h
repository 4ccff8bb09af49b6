// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A session bus that is not a working one, on a Unix socket of its own: it
// takes connections and then stays silent, answers the sign-in and never the
// registration, refuses the sign-in, speaks nonsense, or closes at once. Its
// address goes into DBUS_SESSION_BUS_ADDRESS of the process under test.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

class FakeBus {
  public:
    enum class Kind { Silent, SignInOnly, RefusesSignIn, Nonsense, Closes };

    explicit FakeBus(Kind kind, const QString& socketName = QStringLiteral("bus"))
        : kind_(kind), path_(folder_.filePath(socketName)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        const QByteArray name = path_.toLocal8Bit();
        std::memcpy(where.sun_path, name.constData(), name.size());
        listening_ = listener_ >= 0 &&
                     ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
                     ::listen(listener_, 16) == 0;
        if (listening_)
            thread_ = std::thread([this] { Serve(); });
    }
    ~FakeBus() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const Client& c : clients_)
            ::close(c.fd);
        if (listener_ >= 0)
            ::close(listener_);
    }
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    bool listening() const { return listening_; }
    QString path() const { return path_; }
    // The address, its path escaped as D-Bus addresses escape bytes.
    QString address() const {
        return "unix:path=" + QString::fromLatin1(path_.toUtf8().toPercentEncoding("/"));
    }
    int connections() const { return connections_; }

  private:
    struct Client {
        int fd;
        QByteArray received;
        bool answered = false;
    };

    void Serve() {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const Client& c : clients_)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (size_t i = fds.size() - 1; i >= 1; --i)
                if (fds[i].revents != 0 && !Answer(clients_[i - 1]))
                    Drop(i - 1);
            if (fds[0].revents & POLLIN)
                Accept();
        }
    }
    void Accept() {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        ++connections_;
        if (kind_ == Kind::Closes)
            ::close(fd);
        else
            clients_.push_back({fd});
    }
    void Drop(size_t i) {
        ::close(clients_[i].fd);
        clients_.erase(clients_.begin() + i);
    }
    // Reads what the client sent; the first line of its sign-in gets this
    // bus's one answer, everything after it none. False once the client is gone.
    bool Answer(Client& c) {
        char chunk[512];
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0)
            return n < 0 && errno == EAGAIN;
        c.received.append(chunk, n);
        if (kind_ == Kind::Silent || c.answered || !c.received.contains("\r\n"))
            return true;
        c.answered = true;
        const char* reply = kind_ == Kind::SignInOnly ? "OK 0123456789abcdef0123456789abcdef\r\n"
                            : kind_ == Kind::RefusesSignIn ? "REJECTED DBUS_COOKIE_SHA1\r\n"
                                                           : "hello there\r\n";
        ::send(c.fd, reply, std::strlen(reply), MSG_NOSIGNAL);
        return true;
    }

    Kind kind_;
    QTemporaryDir folder_;
    QString path_;
    int listener_ = -1;
    bool listening_ = false;
    std::vector<Client> clients_;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
