#pragma once
// The installer as a user runs it on a real display: build/voksetup started on a
// RealDisplay with temporary drives (C: in a prefix of its own, D: the media),
// answered by typed keys and clicks, its install log read back.
#include "support/LoggedEvents.h"
#include "support/RealDisplay.h"
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline const QString SetupTitle = QStringLiteral("VokandConsultation  Setup");

class InstallerOnDisplay {
  public:
    explicit InstallerOnDisplay(RealDisplay& x) : x_(x) {
        QDir(root_.path()).mkpath("prefix/drive_c/windows");
        QDir(root_.path()).mkpath("media");
        PutMedia("VOKANDW.EXE");
    }
    ~InstallerOnDisplay() {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(3000);
        }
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

    // Starts the installer with the media as its source, so that the program
    // directory dialog is the first window after the main window.
    void Start(const QStringList& extraOptions = {}, const QProcessEnvironment& env = {}) {
        QStringList arguments = {"--prefix", Host("prefix"),     "--drive", "D:=" + Host("media"),
                                 "--log",    Host("install.log")};
        arguments << extraOptions << "D:\\"
                  << "C:\\VOKANDW";
        app_.setProcessEnvironment(env.isEmpty() ? x_.Environment() : env);
        app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app_.start(VOKSETUP_EXE, arguments);
        ASSERT_TRUE(app_.waitForStarted(10000));
    }

    // The window of the setup caption that is not the main window: the path
    // dialog or the notice.
    std::optional<XWindow> WaitForDialog(int timeoutMs = 15000) {
        return x_.WaitForWindow(
            SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 500; },
            timeoutMs);
    }
    std::optional<XWindow> WaitForMainWindow() {
        return x_.WaitForWindow(SetupTitle, [](const XWindow& w) { return w.width >= 700; });
    }
    // Waits until the window has the keyboard focus, so typed keys reach it.
    bool WaitForFocusIn(const XWindow& w) {
        return RealDisplay::WaitUntil([&] { return x_.Focused() == w.id; }, 10000);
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
    // The dialog events of the path dialog, as pressed.
    std::vector<QJsonObject> PathDialogPresses() const {
        std::vector<QJsonObject> presses;
        for (const QJsonObject& e : Events("dialog"))
            if (e.value("form").toString() == "PathDlg")
                presses.push_back(e);
        return presses;
    }

  private:
    RealDisplay& x_;
    QTemporaryDir root_;
    QProcess app_;
};
