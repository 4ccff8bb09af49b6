// SPDX-License-Identifier: GPL-3.0-or-later
// vokprogman: the Program Manager service. It owns org.vokand.dde.progman on the
// session bus, answers the installer's execute strings, keeps the groups and
// shows them in the desktop's menu and, with a display, in its own window.
#include "Conversation.h"
#include "DesktopMenu.h"
#include "GroupCommands.h"
#include "GroupStore.h"
#include "ProgManWindow.h"
#include "ServiceFile.h"
#include "WineLaunch.h"
#include "platform/forms/SessionPlatform.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VOKPROGMAN_VERSION
#error "VOKPROGMAN_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

// In milliseconds. DeleteGroup waits this long for its reply, which includes the time the bus
// needs to start a service that is not running yet.
constexpr int ExecuteTimeoutMs = 10000;

// Started by D-Bus activation there may be no display at all.
void RunHeadlessWithoutDisplay() {
    // Must run before QApplication is constructed, because Qt picks its platform plugin there. A
    // QT_QPA_PLATFORM set by the user wins, and a variable set to an empty text counts as not set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Started by the bus in an unattended run there may be no XDG_RUNTIME_DIR
// either: the folder Qt would fall back to (and warn of) is made ready here,
// private to the user, so that nothing reads as trouble where nothing went wrong.
void ProvideRuntimeDir() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/runtime-" +
                              QByteArray::number(qulonglong(::getuid()));
    ::mkdir(folder.constData(), 0700);
    struct stat st {};
    if (::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 0777) == 0700)
        qputenv("XDG_RUNTIME_DIR", folder);
}

// Asks Qt which platform it really loaded, so it covers both the fallback above and a choice made
// by the user. It needs the QApplication to exist.
bool Headless() {
    const QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
}

void Complain(const QString& text) {
    std::fprintf(stderr, "vokprogman: %s\n", qPrintable(text));
}

// The service file a package (or cmake --install) put in a system data folder:
// the session bus starts vokprogman from there already.
QString SystemServiceFile() {
    // The user's own data folder is also among the standard locations, so the loop needs it to
    // tell that entry from the system folders.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        // A service file here is one InstallServiceFile wrote itself. Counting it would make a
        // second --install-service refuse as if a package had installed one.
        if (folder == dataHome)
            continue;
        const QString file = progman::ServiceFilePath(folder);
        if (QFileInfo::exists(file))
            return file;
    }
    return QString();
}

int InstallServiceFile() {
    // Checked before anything is written, so a refusal leaves the user's data folder as it was.
    if (const QString installed = SystemServiceFile(); !installed.isEmpty()) {
        Complain(QString("the service file %1 is installed already, and the session bus starts "
                         "vokprogman from it; --install-service is for a build from source")
                     .arg(installed));
        return 1;
    }
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString error;
    // The path of the running executable goes into the file, so a build that is moved afterwards
    // needs --install-service again.
    if (!progman::InstallService(dataHome, QCoreApplication::applicationFilePath(), &error)) {
        Complain(error);
        return 1;
    }
    std::printf("%s\n", qPrintable(progman::ServiceFilePath(dataHome)));
    return 0;
}

// Each group with its file, then its items with their command lines, indented.
// Only reads: a damaged store stays where it is, as it is.
int ListGroups() {
    progman::GroupStore store(progman::GroupStore::DefaultPath());
    store.SetDefaultPrefix(QDir::cleanPath(progman::WineDefaultPrefix()));
    QString error;
    if (!store.Load(&error, progman::GroupStore::Damaged::Leave)) {
        Complain(error);
        return 1;
    }
    const QStringList titles = progman::GroupTitles(store.groups());
    for (int g = 0; g < store.groups().size(); ++g) {
        const progman::Group& group = store.groups()[g];
        std::printf("%s\n", qPrintable(group.file.isEmpty()
                                           ? titles[g]
                                           : QString("%1 (%2)").arg(titles[g], group.file)));
        for (const progman::Item& item : group.items)
            std::printf("    %s\t%s\n", qPrintable(item.title), qPrintable(item.commandLine));
    }
    return 0;
}

// The prefix whose group of that name --delete-group means: the only prefix
// holding one, else the prefix of this run ($WINEPREFIX, else ~/.wine) where it
// holds one. Empty, with the reason, where that does not say which.
QString PrefixOfGroup(const QString& name, QString& why) {
    progman::GroupStore store(progman::GroupStore::DefaultPath());
    const QString own = QDir::cleanPath(progman::WineDefaultPrefix());
    store.SetDefaultPrefix(own);
    store.Load(nullptr, progman::GroupStore::Damaged::Leave);
    QStringList prefixes;
    for (const progman::Group& group : store.groups()) {
        if (group.name.compare(name, Qt::CaseInsensitive) == 0)
            prefixes << group.prefix;
    }
    if (prefixes.size() <= 1 || prefixes.contains(own))
        return prefixes.size() == 1 ? prefixes.first() : own;
    why = QString("the group %1 is in more than one Wine prefix (%2): name one with WINEPREFIX")
              .arg(name, prefixes.join(", "));
    return QString();
}

// Sent to the service on the session bus (which starts it where it is
// installed), so that its menus follow.
int DeleteGroup(const QString& name) {
    if (name.contains('"') || name.trimmed().isEmpty()) {
        Complain(QString("\"%1\" cannot be named in a Program Manager command").arg(name));
        return 1;
    }
    QString why;
    const QString prefix = PrefixOfGroup(name, why);
    if (prefix.isEmpty()) {
        Complain(why);
        return 1;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Complain("no session bus");
        return 1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        progman::BusName, progman::ObjectPath, "org.vokand.dde.Conversation", "ExecuteInPrefix");
    call << QString("[DeleteGroup(\"%1\")]").arg(name) << prefix;
    const QDBusMessage reply = bus.call(call, QDBus::Block, ExecuteTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        Complain(reply.errorName() == progman::RefusedError
                     ? reply.errorMessage()
                     : QString("the Program Manager on the session bus does not answer: %1")
                           .arg(reply.errorMessage()));
        return 1;
    }
    return 0;
}

// Without queueing, a second instance learns at once that the name is taken instead of waiting to
// inherit it, and an owner cannot be pushed out by a later one. The caller must have checked that
// bus.interface() is not null.
bool OwnBusName(QDBusConnection& bus) {
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(progman::BusName,
                                         QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

} // namespace

int main(int argc, char** argv) {
    // Its window goes where the installer's do: through Xwayland on a Wayland
    // session that offers it.
    forms::ChoosePlatformForSession(argc, argv);
    RunHeadlessWithoutDisplay();
    ProvideRuntimeDir();
    QApplication app(argc, argv);
    QApplication::setApplicationName("vokprogman");
    QCommandLineParser options;
    options.setApplicationDescription(
        "Program Manager service: answers the installer's Program Manager commands on the\n"
        "session bus, keeps the program groups and shows them in the desktop's menu.\n"
        "Without options it serves the session bus until the session ends; the bus\n"
        "starts it on the installer's first request.");
    const QCommandLineOption help({"h", "help"}, "Show this text and stop.");
    const QCommandLineOption version({"V", "version"}, "Show the version and stop.");
    const QCommandLineOption list("list", "List the groups and their items, and stop.");
    const QCommandLineOption deleteGroup(
        "delete-group", "Remove the group NAME with its menu entries, and stop.", "NAME");
    const QCommandLineOption installService(
        "install-service",
        "For a build from source: write the D-Bus activation file naming this program into "
        "$XDG_DATA_HOME/dbus-1/services. A package installs its own; then this refuses.");
    options.addOptions({help, version, list, deleteGroup, installService});
    if (!options.parse(app.arguments())) {
        Complain(options.errorText() + " (see --help)");
        return 2;
    }
    if (options.isSet(help)) {
        // Named as it is run from the path, not by the place it was started from.
        std::printf("Usage: vokprogman [options]\n%s",
                    qPrintable(options.helpText().section('\n', 1)));
        return 0;
    }
    if (options.isSet(version)) {
        std::printf("vokprogman %s\n", VOKPROGMAN_VERSION);
        return 0;
    }
    if (!options.positionalArguments().isEmpty()) {
        Complain(QString("unexpected argument \"%1\" (see --help)")
                     .arg(options.positionalArguments().first()));
        return 2;
    }
    if (options.isSet(list))
        return ListGroups();
    if (options.isSet(deleteGroup))
        return DeleteGroup(options.value(deleteGroup));
    if (options.isSet(installService))
        return InstallServiceFile();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        Complain("no session bus");
        return 1;
    }
    progman::GroupStore store(progman::GroupStore::DefaultPath());
    store.SetDefaultPrefix(QDir::cleanPath(progman::WineDefaultPrefix()));
    progman::DesktopMenu menu = progman::DesktopMenu::ForUser();
    // What a run killed while writing left of its own goes first.
    store.RemoveTemporaries();
    menu.RemoveTemporaries();
    QString error;
    if (!store.Load(&error))
        Complain(error);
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
        window = std::make_unique<progman::ProgManWindow>(store, &menu);
        manager.onChanged = [&window] { window->Refresh(); };
        window->PlaceOnScreen();
        window->show();
    }
    return app.exec();
}
