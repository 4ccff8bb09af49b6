// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Wayland session of the test's own: a compositor started headless (sway or
// mutter), with its Xwayland; the environment a program needs to show its
// windows there (natively or through Xwayland, or as a desktop session starts
// it, with both displays set and no platform chosen); keys through one
// long-lived virtual keyboard and pointer (sway), the compositor's tree of
// windows (swaymsg -t get_tree), pictures by grim.
//
//   WaylandSession s(WaylandSession::Sway);          // or Mutter; scale 2: {Sway, 2}
//   ASSERT_TRUE(s.Started()) << s.Problem();
//   app.setProcessEnvironment(s.DesktopEnvironment()); // both displays, no platform
//   s.NativeEnvironment();                            // QT_QPA_PLATFORM=wayland
//   s.WaitForView("VokandConsultation  Setup", pick); // a window of the tree
//   s.Key("alt+c");  s.Type("C:\\PROG");  s.Click(QPoint(100, 600)); // virtual devices
//   s.Focused();                                       // the focused window, if any
//   s.Picture();                                       // the whole output (grim)
//
// sway refuses to run as root: where the tests run as root it runs as the
// ordinary user "vokwayland" (made here when tools/install-deps.sh has not),
// with a runtime folder of its own; the programs under test stay root's and
// reach the compositor's sockets by their paths.
#include "support/RealDisplay.h"
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <vector>
#include <xkbcommon/xkbcommon.h>

// A window as the compositor's tree shows it: rect in the output's logical
// pixels; shell "xdg_shell" (native) or "xwayland".
struct WaylandView {
    qint64 id = 0;
    QString name, shell, type; // type: "con" (tiled) or "floating_con"
    QRect rect;                // the window's inside
    int title = 0;             // the compositor's title bar above it
    int border = 0;            // and its border around both
    bool focused = false, urgent = false, visible = false;
    QRect Outer() const { return rect.adjusted(-border, -title - border, border, border); }
};

class WaylandSession {
  public:
    enum Compositor { Sway, Mutter };
    static constexpr const char* CompositorUser = "vokwayland";

    enum X { WithXwayland, WithoutXwayland };
    explicit WaylandSession(Compositor compositor, int scale = 1, X x = WithXwayland)
        : compositor_(compositor), xwayland_(x == WithXwayland) {
        if (!dir_.isValid() || !MakeRuntimeFolders())
            return;
        if (compositor == Sway)
            StartSway(scale);
        else
            StartMutter();
    }
    ~WaylandSession() {
        if (keyboard_) {
            keyboard_->closeWriteChannel();
            if (!keyboard_->waitForFinished(2000))
                keyboard_->kill();
            keyboard_->waitForFinished(2000);
        }
        StopCompositor();
    }
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Where the machine cannot run the compositor at all (not installed).
    static QString Missing(Compositor compositor) {
        const QStringList tools =
            compositor == Sway
                ? QStringList{"sway", "swaymsg", "grim", "Xwayland", "setpriv", "xhost"}
                : QStringList{"mutter", "Xwayland", "dbus-run-session"};
        for (const QString& tool : tools)
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return tool + " is not installed (tools/install-deps.sh test installs it)";
        return QString();
    }

    bool Started() const { return problem_.isEmpty() && !waylandSocket_.isEmpty(); }
    QString Problem() const { return problem_; }
    QString XDisplay() const { return xDisplay_; }
    QString XAuthority() const { return xAuthority_; }

    // As a desktop session starts a program: both displays, no platform chosen.
    QProcessEnvironment DesktopEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("WAYLAND_DISPLAY", waylandSocket_);
        if (xDisplay_.isEmpty())
            env.remove("DISPLAY");
        else
            env.insert("DISPLAY", xDisplay_);
        env.insert("XDG_SESSION_TYPE", "wayland");
        env.insert("XDG_RUNTIME_DIR", clientRuntime_);
        // The headless compositors draw in software (pixman) and take
        // shared-memory buffers: no client buffer integration, so that Qt
        // does not load mesa's EGL for nothing (which keeps allocations past
        // its unloading, a leak report under the sanitizers).
        env.insert("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
        if (!xAuthority_.isEmpty())
            env.insert("XAUTHORITY", xAuthority_);
        if (!swaySocket_.isEmpty())
            env.insert("SWAYSOCK", swaySocket_);
        return env;
    }
    // The user's opt-in to native Wayland.
    QProcessEnvironment NativeEnvironment() const {
        QProcessEnvironment env = DesktopEnvironment();
        env.insert("QT_QPA_PLATFORM", "wayland");
        return env;
    }
    // Through Xwayland by the user's choice.
    QProcessEnvironment XwaylandEnvironment() const {
        QProcessEnvironment env = DesktopEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    // ---- the tree (sway) ------------------------------------------------------------
    std::vector<WaylandView> Views() {
        std::vector<WaylandView> views;
        const QByteArray tree = Swaymsg({"-t", "get_tree"});
        Collect(QJsonDocument::fromJson(tree).object(), views);
        return views;
    }
    std::optional<WaylandView> WaitForView(const QString& name,
                                           const std::function<bool(const WaylandView&)>& pick = {},
                                           int timeoutMs = 15000) {
        std::optional<WaylandView> found;
        RealDisplay::WaitUntil(
            [&] {
                for (const WaylandView& v : Views())
                    if (v.name == name && (!pick || pick(v))) {
                        found = v;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return found;
    }
    std::optional<WaylandView> Focused() {
        for (const WaylandView& v : Views())
            if (v.focused)
                return v;
        return std::nullopt;
    }
    bool WaitForFocus(qint64 id, int timeoutMs = 10000) {
        return RealDisplay::WaitUntil(
            [&] {
                const auto f = Focused();
                return f && f->id == id;
            },
            timeoutMs);
    }

    // ---- input (sway: the virtual keyboard; mutter: its RemoteDesktop API) ----------
    bool Key(const QString& combination) {
        if (compositor_ == Mutter)
            return RemoteKeys(combination);
        return ToKeyboard("key " + combination);
    }
    bool Type(const QString& text) { return ToKeyboard("type " + text); }
    // A left click at a point of the output (logical pixels), through the
    // virtual pointer of the seat.
    bool Click(QPoint at) {
        return ToKeyboard(QString("click %1 %2 1024 768").arg(at.x()).arg(at.y()));
    }

    // ---- pictures (sway) --------------------------------------------------------------
    QImage Picture() {
        const QString file = dir_.path() + "/picture.png";
        QFile::remove(file);
        QProcess grim;
        grim.setProcessEnvironment(DesktopEnvironment());
        grim.start("grim", {file});
        if (!grim.waitForFinished(15000) || grim.exitCode() != 0)
            return QImage();
        return QImage(file);
    }

  private:
    bool MakeRuntimeFolders() {
        // The compositor's own (its user's, 0700) and the programs' (root's).
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0711);
        compositorRuntime_ = dir_.path() + "/compositor";
        clientRuntime_ = dir_.path() + "/client";
        if (!QDir().mkpath(compositorRuntime_) || !QDir().mkpath(clientRuntime_))
            return Fail("cannot make the runtime folders");
        ::chmod(QFile::encodeName(clientRuntime_).constData(), 0700);
        ::chmod(QFile::encodeName(compositorRuntime_).constData(), 0700);
        return true;
    }

    bool Fail(const QString& problem) {
        problem_ = problem;
        return false;
    }

    // The ordinary user sway runs as where the tests run as root.
    std::optional<passwd> CompositorAccount() {
        if (::geteuid() != 0)
            return *::getpwuid(::geteuid());
        if (!::getpwnam(CompositorUser))
            QProcess::execute("useradd",
                              {"--system", "--no-create-home", "--home-dir", "/nonexistent",
                               "--shell", "/usr/sbin/nologin", CompositorUser});
        const passwd* account = ::getpwnam(CompositorUser);
        if (!account)
            return std::nullopt;
        return *account;
    }

    void StartSway(int scale) {
        const auto account = CompositorAccount();
        if (!account) {
            Fail(QString("no user %1 to run sway as (useradd failed)").arg(CompositorUser));
            return;
        }
        if (::geteuid() == 0 && ::chown(QFile::encodeName(compositorRuntime_).constData(),
                                        account->pw_uid, account->pw_gid) != 0) {
            Fail("cannot give the compositor its runtime folder");
            return;
        }
        // The logical output stays 1024 x 768 at every scale.
        const QString config = dir_.path() + "/sway.config";
        QFile c(config);
        c.open(QIODevice::WriteOnly);
        QString settings = QString("output HEADLESS-1 resolution %1x%2 scale %3\n")
                               .arg(1024 * scale)
                               .arg(768 * scale)
                               .arg(scale);
        if (xwayland_)
            // Xwayland lets in its own user only: root's programs too.
            settings += "xwayland enable\n"
                        "exec sh -c 'xhost +si:localuser:root >/dev/null 2>&1; "
                        "echo \"$DISPLAY\" > \"$XDG_RUNTIME_DIR/x-display\"'\n";
        else
            settings += "xwayland disable\n";
        c.write(settings.toLatin1());
        c.close();
        ::chmod(QFile::encodeName(config).constData(), 0644);
        QStringList command;
        if (::geteuid() == 0)
            command << "setpriv" << QString("--reuid=%1").arg(account->pw_uid)
                    << QString("--regid=%1").arg(account->pw_gid) << "--clear-groups";
        command << "env"
                << "-i"
                << "PATH=/usr/local/bin:/usr/bin:/bin"
                << "HOME=" + compositorRuntime_ << "XDG_RUNTIME_DIR=" + compositorRuntime_
                << "WLR_BACKENDS=headless"
                << "WLR_LIBINPUT_NO_DEVICES=1"
                << "WLR_RENDERER=pixman"
                << "sway"
                << "-c" << config;
        // Xwayland takes the first free X display of 33: on a machine busy
        // with X servers it may find none for a while.
        for (int attempt = 0; attempt < 15; ++attempt) {
            problem_.clear();
            if (LaunchSway(command))
                break;
            StopCompositor();
            QThread::msleep(2000);
        }
        if (!problem_.isEmpty())
            return;
        StartKeyboard();
    }

    bool LaunchSway(QStringList command) {
        const QString logFile = dir_.path() + "/sway.log";
        QFile::remove(logFile);
        QFile::remove(compositorRuntime_ + "/x-display");
        compositor_process_ = GroupLeader();
        compositor_process_->setStandardOutputFile(logFile);
        compositor_process_->setStandardErrorFile(logFile);
        compositor_process_->start(command.takeFirst(), command);
        if (!compositor_process_->waitForStarted(10000))
            return Fail("sway did not start");
        const auto log = [&] {
            QFile f(logFile);
            f.open(QIODevice::ReadOnly);
            return QString::fromLocal8Bit(f.readAll());
        };
        const bool ready = RealDisplay::WaitUntil(
            [&] {
                for (const QString& name : QDir(compositorRuntime_).entryList(QDir::System)) {
                    if (name.startsWith("wayland-") && !name.endsWith(".lock"))
                        waylandSocket_ = compositorRuntime_ + "/" + name;
                    if (name.startsWith("sway-ipc."))
                        swaySocket_ = compositorRuntime_ + "/" + name;
                }
                QFile display(compositorRuntime_ + "/x-display");
                if (display.open(QIODevice::ReadOnly))
                    xDisplay_ = QString::fromLatin1(display.readAll().trimmed());
                return (!waylandSocket_.isEmpty() && !swaySocket_.isEmpty() &&
                        (!xDisplay_.isEmpty() || !xwayland_)) ||
                       log().contains("Failed to start Xwayland") ||
                       compositor_process_->state() == QProcess::NotRunning;
            },
            15000);
        if (!ready || (xwayland_ && xDisplay_.isEmpty())) {
            waylandSocket_.clear();
            return Fail("sway did not come up: " + log().right(800));
        }
        return true;
    }

    // The compositor runs in a process group of its own, with its Xwayland,
    // its bus and what it started: the whole group ends with it.
    static std::unique_ptr<QProcess> GroupLeader() {
        auto p = std::make_unique<QProcess>();
        p->setChildProcessModifier([] { ::setsid(); });
        return p;
    }
    void StopCompositor() {
        if (!compositor_process_)
            return;
        const pid_t group = pid_t(compositor_process_->processId());
        if (group > 0)
            ::kill(-group, SIGTERM);
        if (!compositor_process_->waitForFinished(5000)) {
            if (group > 0)
                ::kill(-group, SIGKILL);
            compositor_process_->waitForFinished(3000);
        }
        if (group > 0)
            ::kill(-group, SIGKILL); // what outlived its leader
        compositor_process_.reset();
    }

    // mutter runs as root, on a session bus of its own (its D-Bus names would
    // meet another test's mutter on a shared bus); the command after "--" is
    // started once its displays are up and says what they are.
    void StartMutter() {
        compositor_process_ = GroupLeader();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", compositorRuntime_);
        env.insert("GSETTINGS_BACKEND", "memory");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        compositor_process_->setProcessEnvironment(env);
        compositor_process_->setStandardOutputFile(dir_.path() + "/mutter.log");
        compositor_process_->setStandardErrorFile(dir_.path() + "/mutter.log");
        const QString displays = compositorRuntime_ + "/displays";
        compositor_process_->start("dbus-run-session",
                                   {"--", "mutter", "--headless", "--wayland", "--virtual-monitor",
                                    "1024x768", "--", "sh", "-c",
                                    "echo \"$DISPLAY $WAYLAND_DISPLAY $XAUTHORITY "
                                    "$DBUS_SESSION_BUS_ADDRESS\" > " +
                                        displays + ".new && mv " + displays + ".new " + displays +
                                        " && exec sleep 100000"});
        if (!compositor_process_->waitForStarted(10000)) {
            Fail("mutter did not start");
            return;
        }
        const bool ready = RealDisplay::WaitUntil(
            [&] {
                QFile f(displays);
                if (!f.open(QIODevice::ReadOnly))
                    return false;
                const QStringList both = QString::fromLatin1(f.readAll()).split(' ');
                if (both.size() < 2)
                    return false;
                xDisplay_ = both[0].trimmed();
                if (both.size() > 2)
                    xAuthority_ = both[2].trimmed();
                if (both.size() > 3)
                    mutterBus_ = both[3].trimmed();
                const QString wayland = both[1].trimmed();
                waylandSocket_ =
                    wayland.startsWith('/') ? wayland : compositorRuntime_ + "/" + wayland;
                return true;
            },
            20000);
        if (!ready) {
            QFile log(dir_.path() + "/mutter.log");
            log.open(QIODevice::ReadOnly);
            Fail("mutter did not come up: " + QString::fromLocal8Bit(log.readAll().right(800)));
        }
    }

    void StartKeyboard() {
        keyboard_ = std::make_unique<QProcess>();
        keyboard_->setProcessEnvironment(DesktopEnvironment());
        keyboard_->setProcessChannelMode(QProcess::SeparateChannels);
        keyboard_->start(VIRTUAL_KEYBOARD_EXE, {});
        if (!keyboard_->waitForStarted(5000) || !Answer("ready"))
            Fail("the virtual keyboard did not start: " +
                 QString::fromLocal8Bit(keyboard_->readAllStandardError()));
    }

    bool Answer(const QByteArray& wanted) {
        QByteArray line;
        RealDisplay::WaitUntil(
            [&] {
                if (keyboard_->canReadLine() || keyboard_->waitForReadyRead(50))
                    if (keyboard_->canReadLine())
                        line = keyboard_->readLine().trimmed();
                return !line.isEmpty() || keyboard_->state() == QProcess::NotRunning;
            },
            10000);
        return line == wanted;
    }

    bool ToKeyboard(const QString& request) {
        if (!keyboard_)
            return false;
        keyboard_->write(request.toUtf8() + "\n");
        return Answer("ok");
    }

    QByteArray Swaymsg(const QStringList& arguments) {
        QProcess p;
        p.setProcessEnvironment(DesktopEnvironment());
        p.start("swaymsg", QStringList{"-s", swaySocket_} + arguments);
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return QByteArray();
        return p.readAllStandardOutput();
    }

    // mutter's RemoteDesktop session, made on the first key on the connection of
    // this process to mutter's bus (a session ends with the client that made
    // it): keysyms pressed and released as a keyboard of the seat.
    bool RemoteKeys(const QString& combination) {
        QDBusConnection bus = QDBusConnection::connectToBus(mutterBus_, "vok-mutter-" + mutterBus_);
        if (!bus.isConnected())
            return false;
        const QString service = "org.gnome.Mutter.RemoteDesktop";
        if (remoteSession_.isEmpty()) {
            QDBusMessage made = bus.call(QDBusMessage::createMethodCall(
                service, "/org/gnome/Mutter/RemoteDesktop", service, "CreateSession"));
            if (made.type() != QDBusMessage::ReplyMessage || made.arguments().isEmpty())
                return false;
            remoteSession_ = made.arguments().first().value<QDBusObjectPath>().path();
            if (bus.call(QDBusMessage::createMethodCall(service, remoteSession_,
                                                        service + ".Session", "Start"))
                    .type() != QDBusMessage::ReplyMessage)
                return false;
        }
        const auto keysym = [](QString name) -> uint {
            static const QHash<QString, QString> modifiers = {{"alt", "Alt_L"},
                                                              {"ctrl", "Control_L"},
                                                              {"shift", "Shift_L"},
                                                              {"super", "Super_L"}};
            name = modifiers.value(name, name);
            return xkb_keysym_from_name(name.toLatin1().constData(), XKB_KEYSYM_NO_FLAGS);
        };
        const auto send = [&](uint sym, bool down) {
            QDBusMessage m = QDBusMessage::createMethodCall(
                service, remoteSession_, service + ".Session", "NotifyKeyboardKeysym");
            m << sym << down;
            const bool sent = bus.call(m).type() == QDBusMessage::ReplyMessage;
            QThread::msleep(15);
            return sent;
        };
        const QStringList keys = combination.split('+');
        bool sent = true;
        for (const QString& k : keys)
            sent &= send(keysym(k), true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            sent &= send(keysym(*it), false);
        return sent;
    }

    static void Collect(const QJsonObject& node, std::vector<WaylandView>& views) {
        const QString type = node.value("type").toString();
        if ((type == "con" || type == "floating_con") && node.contains("pid") &&
            !node.value("name").isNull()) {
            WaylandView v;
            v.id = node.value("id").toInteger();
            v.name = node.value("name").toString();
            v.shell = node.value("shell").toString();
            v.type = type;
            const QJsonObject r = node.value("rect").toObject();
            v.rect = QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(),
                           r.value("height").toInt());
            v.title = node.value("deco_rect").toObject().value("height").toInt();
            v.border = node.value("current_border_width").toInt();
            v.focused = node.value("focused").toBool();
            v.urgent = node.value("urgent").toBool();
            v.visible = node.value("visible").toBool();
            views.push_back(v);
        }
        for (const char* children : {"nodes", "floating_nodes"})
            for (const QJsonValue& child : node.value(children).toArray())
                Collect(child.toObject(), views);
    }

    Compositor compositor_;
    bool xwayland_ = true;
    QTemporaryDir dir_;
    QString compositorRuntime_, clientRuntime_;
    QString waylandSocket_, swaySocket_, xDisplay_, xAuthority_, mutterBus_;
    QString remoteSession_;
    QString problem_;
    std::unique_ptr<QProcess> compositor_process_;
    std::unique_ptr<QProcess> keyboard_;
};
