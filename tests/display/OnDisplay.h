// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installer as a user runs it on a real display: build/voksetup started on a
// RealDisplay with temporary drives (C: in a prefix of its own, D: the media),
// answered by typed keys and clicks, its install log read back.
#include "support/LoggedEvents.h"
#include "support/RealDisplay.h"
#include "support/SessionBus.h"
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

inline const QString SetupTitle = QStringLiteral("VokandConsultation  Setup");

class InstallerOnDisplay {
  public:
    explicit InstallerOnDisplay(RealDisplay& x) : InstallerOnDisplay(&x, x.Environment()) {}
    // On a display that env describes (a Wayland session); when x is given,
    // the X server the windows are looked for on (Xwayland).
    InstallerOnDisplay(RealDisplay* x, QProcessEnvironment env) : x_(x), env_(std::move(env)) {
        QDir(root_.path()).mkpath("prefix/drive_c/windows");
        QDir(root_.path()).mkpath("media");
        PutMedia("VOKANDW.EXE");
    }
    // A run the test left open ends with its bus: the installer and the bus
    // daemon below dbus-run-session first, then dbus-run-session itself.
    ~InstallerOnDisplay() {
        if (app_.state() == QProcess::NotRunning)
            return;
        KillChildren(app_.processId());
        app_.kill();
        app_.waitForFinished(3000);
    }

    // A file on the media (D:).
    void PutMedia(const QString& relative, const QByteArray& content = "x") {
        const QString path = root_.path() + "/media/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    QString Host(const QString& relative) const { return root_.path() + "/" + relative; }

    // A Program Manager that takes its time: D-Bus starts a service that
    // answers nothing for a few seconds and then goes.
    void PutSlowProgramManager(int seconds) {
        QDir().mkpath(Host("data/dbus-1/services"));
        const QString script = Host("slow-progman.sh");
        QFile s(script);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(QString("#!/bin/sh\nsleep %1\nexit 1\n").arg(seconds).toLatin1());
        s.close();
        s.setPermissions(s.permissions() | QFileDevice::ExeOwner);
        QFile service(Host("data/dbus-1/services/org.vokand.dde.progman.service"));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write(
            ("[D-BUS Service]\nName=org.vokand.dde.progman\nExec=" + script + "\n").toLocal8Bit());
    }

    // Starts the installer, by default with the media as its source, so that
    // the program directory dialog is the first window after the main window.
    // It runs on a session bus of its own (dbus-run-session): its Program
    // Manager conversation meets only the D-Bus services the test puts below
    // "data" (PutSlowProgramManager).
    void Start(const QStringList& extraOptions = {},
               const QStringList& commandLine = {"D:\\", "C:\\VOKANDW"}) {
        QStringList arguments = {VOKSETUP_EXE,          "--prefix", Host("prefix"),     "--drive",
                                 "D:=" + Host("media"), "--log",    Host("install.log")};
        arguments << extraOptions << commandLine;
        QProcessEnvironment env = env_;
        env.insert("XDG_DATA_HOME", Host("data"));
        // A Program Manager the bus starts writes its menus here, not the user's.
        env.insert("XDG_CONFIG_HOME", Host("config"));
        env.insert("XDG_CONFIG_HOME", Host("config"));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        app_.setProcessEnvironment(env);
        app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app_.start("dbus-run-session", DbusRunSession(env, arguments));
        ASSERT_TRUE(app_.waitForStarted(10000));
    }

    // The window of the setup caption that is not the main window: the path
    // dialog or the notice.
    std::optional<XWindow> WaitForDialog(int timeoutMs = 15000) {
        return x_->WaitForWindow(
            SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 500; },
            timeoutMs);
    }
    std::optional<XWindow> WaitForMainWindow() {
        return x_->WaitForWindow(SetupTitle, [](const XWindow& w) { return w.width >= 700; });
    }
    // Waits until the window has the keyboard focus, so typed keys reach it.
    bool WaitForFocusIn(const XWindow& w) {
        return RealDisplay::WaitUntil([&] { return x_->Focused() == w.id; }, 10000);
    }

    // The nth press (from 0) of a button of the dialog form ("PathDlg",
    // "StpChooF") as the log shows it, waiting for it up to timeoutMs.
    std::optional<QJsonObject> WaitForPress(const QString& form, size_t n, int timeoutMs = 6000) {
        std::optional<QJsonObject> press;
        RealDisplay::WaitUntil(
            [&] {
                std::vector<QJsonObject> presses;
                for (const QJsonObject& e : Events("dialog"))
                    if (e.value("form").toString() == form)
                        presses.push_back(e);
                if (presses.size() > n)
                    press = presses[n];
                return press.has_value();
            },
            timeoutMs);
        return press;
    }

    // The exit code once the program ended by itself, or -1 after timeoutMs.
    int WaitForEnd(int timeoutMs = 30000) {
        if (!app_.waitForFinished(timeoutMs))
            return -1;
        return app_.exitStatus() == QProcess::NormalExit ? app_.exitCode() : -2;
    }
    bool Running() const { return app_.state() != QProcess::NotRunning; }

    std::vector<QJsonObject> Events(const QString& kind = QString()) const {
        return LoggedEvents(Host("install.log"), kind);
    }

  private:
    static void KillChildren(qint64 pid) {
        QFile children(QString("/proc/%1/task/%1/children").arg(pid));
        if (!children.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (child.trimmed().isEmpty())
                continue;
            KillChildren(child.trimmed().toLongLong());
            ::kill(pid_t(child.trimmed().toLongLong()), SIGKILL);
        }
    }

    RealDisplay* x_;
    QProcessEnvironment env_;
    QTemporaryDir root_;
    QProcess app_;
};
