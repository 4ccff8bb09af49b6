// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry: a QApplication on the offscreen platform for every test binary;
// with VOK_OWN_DISPLAY set (tests/display) on an X display of the process's
// own instead: Xvfb, with openbox when the value is "openbox", with metacity
// when it is "metacity".
#include "support/RealDisplay.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

bool OnlyListing(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

// The process's own display, or nothing; it lives as long as the process.
std::unique_ptr<RealDisplay> OwnDisplay(int argc, char** argv) {
    const QByteArray wanted = qgetenv("VOK_OWN_DISPLAY");
    if (wanted.isEmpty() || OnlyListing(argc, argv))
        return nullptr;
    auto display = std::make_unique<RealDisplay>(wanted == "openbox" || wanted == "metacity"
                                                     ? RealDisplay::WithWindowManager
                                                     : RealDisplay::WithoutWindowManager);
    if (!display->Started()) {
        std::fprintf(stderr, "no display of its own: %s\n", qPrintable(display->Problem()));
        std::exit(1);
    }
    qputenv("DISPLAY", display->Name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return display;
}

// Every test process keeps its groups, menus and settings in folders of its
// own, removed at its end: nothing a test starts writes into the user's
// ~/.local/share or ~/.config, whatever the test forgets to set. A test that
// names its own folders still does.
std::unique_ptr<QTemporaryDir> OwnXdgFolders() {
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vok-test-xdg-XXXXXX");
    if (!folder->isValid())
        return nullptr;
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = folder->filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    // A runtime folder too where the session has none, private as Qt wants it.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = folder->filePath("runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    return folder;
}

} // namespace

int main(int argc, char** argv) {
    // As voksetup does before any thread starts: the zone file named once, so that
    // the unzip workers' mktime calls do not each look for it.
    if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo("/etc/localtime").isReadable())
        qputenv("TZ", ":/etc/localtime");
    const std::unique_ptr<QTemporaryDir> xdg = OwnXdgFolders();
    const std::unique_ptr<RealDisplay> display = OwnDisplay(argc, argv);
    if (!display && (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || OnlyListing(argc, argv)))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int code = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName("VokSetup");
        ::testing::InitGoogleTest(&argc, argv);
        code = RUN_ALL_TESTS();
    }
    return code;
}
