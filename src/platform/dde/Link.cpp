#include "platform/dde/Link.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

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

bool ServerAnswers(const QString& service) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(service).value())
        return true;
    const QDBusReply<void> started = bus.interface()->startService(service);
    return started.isValid() && bus.interface()->isServiceRegistered(service).value();
}

} // namespace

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
    if (!ServerAnswers(service_))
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
