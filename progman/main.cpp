// vokprogman: the Program Manager service. It owns org.vokand.dde.progman on the
// session bus, answers the installer's execute strings, keeps the groups and
// shows them in the desktop's menu and, with a display, in its own window.
#include "Conversation.h"
#include "DesktopMenu.h"
#include "GroupCommands.h"
#include "GroupStore.h"
#include "ProgManWindow.h"
#include "ServiceFile.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

namespace {

// Started by D-Bus activation there may be no display at all.
void RunHeadlessWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool Headless() {
    const QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
}

void Complain(const QString& text) {
    std::fprintf(stderr, "vokprogman: %s\n", qPrintable(text));
}

int InstallServiceFile() {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString error;
    if (!progman::InstallService(dataHome, QCoreApplication::applicationFilePath(), &error)) {
        Complain(error);
        return 1;
    }
    std::printf("%s\n", qPrintable(progman::ServiceFilePath(dataHome)));
    return 0;
}

bool OwnBusName(QDBusConnection& bus) {
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(progman::BusName,
                                         QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

} // namespace

int main(int argc, char** argv) {
    RunHeadlessWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName("vokprogman");
    QCommandLineParser options;
    options.setApplicationDescription("Program Manager service: keeps program groups and shows "
                                      "them in the desktop's menu.");
    options.addHelpOption();
    options.addOption({"install-service", "Write the D-Bus activation file for this program."});
    options.process(app);
    if (options.isSet("install-service"))
        return InstallServiceFile();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        Complain("no session bus");
        return 1;
    }
    progman::GroupStore store(progman::GroupStore::DefaultPath());
    QString error;
    if (!store.Load(&error))
        Complain(error);
    progman::DesktopMenu menu = progman::DesktopMenu::ForUser();
    progman::GroupCommands manager(store, &menu);
    progman::Conversation conversation(manager);
    if (!bus.registerObject(progman::ObjectPath, &conversation, QDBusConnection::ExportAllSlots) ||
        !OwnBusName(bus)) {
        Complain(QString("%1 is already owned on the session bus").arg(progman::BusName));
        return 1;
    }
    if (!menu.Write(store.groups(), &error))
        Complain(error);
    // A session that ends takes the service with it.
    bus.connect(QString(), "/org/freedesktop/DBus/Local", "org.freedesktop.DBus.Local",
                "Disconnected", &app, SLOT(quit()));

    std::unique_ptr<progman::ProgManWindow> window;
    if (!Headless()) {
        window = std::make_unique<progman::ProgManWindow>(store);
        manager.onChanged = [&window] { window->Refresh(); };
        window->show();
    }
    return app.exec();
}
