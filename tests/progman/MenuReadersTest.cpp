// SPDX-License-Identifier: GPL-3.0-or-later
// The menus as desktops read them: pyxdg (the freedesktop menu reader of
// python3-xdg) and gnome-menus' own library, under the menu prefixes of LXDE
// and GNOME, which read their own merge folders. The group is a submenu with
// its items in the group's order, each with its icon, Exec and TryExec; an item
// whose program is missing from PATH is left out.
#include "DesktopMenu.h"
#include "GroupCommands.h"
#include "GroupStore.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace progman;

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr const char* Python = "/usr/bin/python3";
constexpr const char* Reader = VOK_SOURCE_DIR "/tests/progman/read-menus.py";

// Makes the parent folders first, since opening a QFile does not. A failed ASSERT_TRUE returns
// from this function only, so the caller goes on.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A 128-byte file header. With a signature, the little-endian word at 0x3c points to 0x40, where
// the signature is put, so "PE\0\0" fills 0x40 to 0x43. With an empty one the file is a plain DOS
// program, which the tests expect to run in DOSBox instead of Wine.
QByteArray Executable(const QByteArray& signature) {
    QByteArray bytes(128, '\0');
    bytes.replace(0, 2, "MZ");
    if (!signature.isEmpty()) {
        qToLittleEndian<quint32>(0x40, bytes.data() + 0x3c);
        bytes.replace(0x40, signature.size(), signature);
    }
    return bytes;
}

// Whether a reader's Python module is there; empty when it is.
QString MissingReader(const QString& reader) {
    // Only the exit status counts: a failed import ends Python with a non-zero one.
    // QProcess::execute gives a negative result when Python itself cannot be started, so that
    // counts as a missing reader too.
    const QString probe =
        reader == "pyxdg" ? "import xdg.Menu" : "import gi; gi.require_version('GMenu', '3.0')";
    return QProcess::execute(Python, {"-c", probe}) == 0 ? QString() : reader;
}

struct ReaderCase {
    const char* reader;
    const char* menuPrefix;
};

class MenuReadersTest : public ::testing::TestWithParam<ReaderCase> {
  protected:
    // Declared first because the paths below are built from it; likewise the store and menu
    // precede the manager that is given them.
    QTemporaryDir tmp;
    QString data = tmp.path() + "/data";
    QString config = tmp.path() + "/config";
    QString prefix = tmp.path() + "/prefix";
    GroupStore store;
    DesktopMenu menu{data, config};
    GroupCommands manager{store, &menu};

    void SetUp() override {
        if (const QString missing = MissingReader(GetParam().reader); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        // The length is passed because the signature holds NUL bytes, at which a conversion from a
        // plain literal would stop.
        WriteBytes(prefix + "/drive_c/VOKANDW/VOKANDW.EXE", Executable(QByteArray("PE\0\0", 4)));
        WriteBytes(prefix + "/drive_c/VOKANDW/KD.EXE", Executable({}));
        WriteBytes(prefix + "/drive_c/VOKANDW/VOK_LKMP.HLP", "?_\3\0");
        // Not in the order of their names.
        ASSERT_TRUE(manager
                        .Execute("[CreateGroup(VokandWIN,VokandW.GRP)]"
                                 "[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]"
                                 "[AddItem(C:\\VOKANDW\\VOK_LKMP.HLP,Ajoneuvo sääntöjä,,,)]"
                                 "[AddItem(C:\\VOKANDW\\KD.EXE,VokandPC,,,)]"
                                 "[AddItem(C:\\VOKANDW\\VOKANDW.EXE /demo,Demo,,,)]",
                                 prefix)
                        .done);
    }

    // The submenus the reader shows, by name, with their entries.
    QJsonObject Menus(const QString& path = QString()) const {
        QProcess reader;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data);
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("XDG_MENU_PREFIX", GetParam().menuPrefix);
        // Without a path the reader keeps the PATH of the test run. Python is started by its
        // absolute path, so a replaced PATH cannot hide it.
        if (!path.isEmpty())
            env.insert("PATH", path);
        reader.setProcessEnvironment(env);
        reader.start(Python, {Reader, GetParam().reader});
        // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns
        // a value. After a failure the output may not parse; the result is then an empty object.
        EXPECT_TRUE(reader.waitForFinished(60000));
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        QJsonObject menus;
        const QJsonDocument read = QJsonDocument::fromJson(reader.readAllStandardOutput());
        for (const QJsonValue& submenu : read["menus"].toArray())
            menus.insert(submenu["name"].toString(), submenu["entries"]);
        return menus;
    }
};

TEST_P(MenuReadersTest, TheGroupIsASubmenuInItsOwnOrder) {
    const QJsonObject menus = Menus();
    ASSERT_TRUE(menus.contains("VokandWIN")) << QJsonDocument(menus).toJson().toStdString();
    const QJsonArray entries = menus["VokandWIN"].toArray();
    QStringList names, icons, tryExecs;
    for (const QJsonValue& entry : entries) {
        names << entry["name"].toString();
        icons << entry["icon"].toString();
        tryExecs << entry["tryexec"].toString();
        // Each entry's folder is the program's DOS folder translated into the prefix: C:\VOKANDW
        // becomes drive_c/VOKANDW.
        EXPECT_EQ(entry["path"].toString(), prefix + "/drive_c/VOKANDW");
    }
    EXPECT_EQ(names, QStringList({"VokandWIN", "Ajoneuvo sääntöjä", "VokandPC", "Demo"}));
    EXPECT_EQ(icons, QStringList({"application-x-executable", "help-browser", "dosbox",
                                  "application-x-executable"}));
    EXPECT_EQ(tryExecs, QStringList({"wine", "wine", "dosbox", "wine"}));
    // Must hold before the entries are indexed below; a shorter array would be read past its end.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]["id"].toString(), "vokprogman-VokandWIN-VokandWIN.desktop");
    // The literal stands for two backslashes where the path has one, because the reader hands over
    // Exec with its argument quoting still in place.
    EXPECT_EQ(entries[0]["exec"].toString(),
              "env \"WINEPREFIX=" + prefix + "\" wine \"C:\\\\VOKANDW\\\\VOKANDW.EXE\"");
    // Drive C of DOSBox is the prefix's drive_c, so the cd takes the path without its drive
    // letter.
    EXPECT_EQ(entries[2]["exec"].toString(),
              "dosbox -conf /dev/null -c \"mount c \\\"" + prefix +
                  "/drive_c\\\"\" -c \"C:\" -c \"cd \\\\VOKANDW\" -c \"KD.EXE\" -c exit");
    EXPECT_EQ(entries[3]["exec"].toString(),
              "env \"WINEPREFIX=" + prefix + "\" wine \"C:\\\\VOKANDW\\\\VOKANDW.EXE\" \"/demo\"");
    // Filed in the group's submenu only, not in "Other" as well.
    for (const QString& other : menus.keys()) {
        if (other == "VokandWIN")
            continue;
        for (const QJsonValue& entry : menus[other].toArray())
            EXPECT_FALSE(entry["id"].toString().startsWith("vokprogman-")) << other.toStdString();
    }
}

TEST_P(MenuReadersTest, AnEntryWhoseProgramIsMissingIsLeftOut) {
    // A PATH with Wine but without DOSBox.
    const QString bin = tmp.path() + "/bin";
    QDir().mkpath(bin);
    // The Wine entries start with env and name wine as their TryExec, so these two links are what
    // they need. With no dosbox link, VokandPC is the entry that drops out, and the other three
    // keep their order.
    for (const char* tool : {"wine", "env"})
        QFile::link(QString("/usr/bin/") + tool, bin + "/" + tool);
    QStringList names;
    for (const QJsonValue& entry : Menus(bin)["VokandWIN"].toArray())
        names << entry["name"].toString();
    EXPECT_EQ(names, QStringList({"VokandWIN", "Ajoneuvo sääntöjä", "Demo"}));
}

INSTANTIATE_TEST_SUITE_P(Desktops, MenuReadersTest,
                         ::testing::Values(ReaderCase{"pyxdg", "lxde-"},
                                           ReaderCase{"pyxdg", "gnome-"},
                                           ReaderCase{"gmenu", "lxde-"},
                                           ReaderCase{"gmenu", "gnome-"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // prefix loses its final dash: "lxde-" gives pyxdg_lxde.
                             return std::string(info.param.reader) + "_" +
                                    QString(info.param.menuPrefix).chopped(1).toStdString();
                         });

} // namespace
