// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dde/Link.h"
#include "platform/dde/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace dde {

QString FailureName(Failure f) {
    switch (f) {
    case Failure::NoServer:
        return "no-server";
    case Failure::Refused:
        return "refused";
    case Failure::Timeout:
        return "timeout";
    case Failure::NotOpen:
        return "no-server";
    }
    return "refused";
}

int16_t DdeError::number() const {
    switch (failure_) {
    case Failure::Refused:
        return 285;
    case Failure::Timeout:
        return 286;
    default:
        return 282;
    }
}

QString Link::BusNameOf(const QString& application) {
    return "org.vokand.dde." + application.toLower();
}

QString Link::ObjectPathOf(const QString& topic) {
    return "/" + topic.toLower();
}

namespace {

// QtDBus's own limit for a call, where the link gives none of its own.
constexpr int BusDefaultTimeoutMs = 25000;
// The bus's own limit for starting a service by activation: it answers by then.
constexpr int ActivationTimeoutMs = 25000;

QDBusMessage CallBus(QDBusConnection& bus, const char* method, const QVariantList& arguments,
                     int timeoutMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, timeoutMs);
}

bool HasOwner(QDBusConnection& bus, const QString& service, int timeoutMs) {
    const QDBusMessage reply = CallBus(bus, "NameHasOwner", {service}, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toBool();
}

// A bus that does not answer within the link's timeout is no bus at all: the
// conversation finds no server, as when the name has no owner.
bool ServerAnswers(const QString& service, int timeoutMs) {
    if (ReachSessionBus(timeoutMs) == BusReach::Unusable)
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (HasOwner(bus, service, timeoutMs))
        return true;
    const QDBusMessage started =
        CallBus(bus, "StartServiceByName", {service, 0u}, ActivationTimeoutMs);
    return started.type() == QDBusMessage::ReplyMessage && HasOwner(bus, service, timeoutMs);
}

} // namespace

int Link::TimeoutMs() const {
    return LinkTimeout > 0 ? int(LinkTimeout) * 100 : BusDefaultTimeoutMs;
}

void Link::SetLinkMode(int16_t mode) {
    if (mode == 0) {
        mode_ = 0;
        return;
    }
    const int bar = LinkTopic.indexOf('|');
    const QString application = bar < 0 ? LinkTopic : LinkTopic.left(bar);
    const QString topic = bar < 0 ? QString() : LinkTopic.mid(bar + 1);
    service_ = BusNameOf(application);
    path_ = ObjectPathOf(topic);
    if (!ServerAnswers(service_, TimeoutMs()))
        throw DdeError(Failure::NoServer);
    mode_ = mode;
}

void Link::LinkExecute(const QString& command) {
    if (mode_ == 0)
        throw DdeError(Failure::NotOpen);
    // The client's Wine prefix goes along, so that the server starts what it is
    // told of in the client's Windows; a server that does not know the method
    // gets the command alone.
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    QDBusMessage reply;
    if (!prefix.isEmpty()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service_, path_, Interface, "ExecuteInPrefix");
        call << command << prefix;
        reply = QDBusConnection::sessionBus().call(call, QDBus::Block, int(LinkTimeout) * 100);
    }
    if (prefix.isEmpty() || reply.errorName() == "org.freedesktop.DBus.Error.UnknownMethod") {
        QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, Interface, "Execute");
        call << command;
        reply = QDBusConnection::sessionBus().call(call, QDBus::Block, int(LinkTimeout) * 100);
    }
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
    const QString error = reply.errorName();
    if (error == "org.freedesktop.DBus.Error.NoReply" ||
        error == "org.freedesktop.DBus.Error.Timeout")
        throw DdeError(Failure::Timeout);
    if (error == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        error == "org.freedesktop.DBus.Error.Disconnected")
        throw DdeError(Failure::NoServer);
    throw DdeError(Failure::Refused);
}

} // namespace dde
