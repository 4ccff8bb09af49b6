#include "DesktopMenu.h"
#include "GroupStore.h"
#include "ProgManWindow.h"
#include "ProgramManager.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace progman;

namespace {

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QString("(missing)");
}

void WriteText(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class StoreAndMenuTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString data = tmp.path() + "/data";
    QString config = tmp.path() + "/config";
    QString storePath = data + "/vokprogman/groups.json";
    DesktopMenu menu{data, config};

    QStringList Listing(const QString& dir) const { return QDir(dir).entryList(QDir::Files); }
};

TEST_F(StoreAndMenuTest, GroupsSurviveIntoASecondStore) {
    {
        GroupStore store(storePath);
        ProgramManager manager(store, nullptr);
        ASSERT_TRUE(manager
                        .Execute("[CreateGroup(VokandWIN,VokandW.GRP)]"
                                 "[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]"
                                 "[AddItem(C:\\VOKANDW\\KD.EXE,VokandPC)][CreateGroup(Empty)]")
                        .done);
    }
    GroupStore second(storePath);
    ASSERT_TRUE(second.Load());
    ASSERT_EQ(second.groups().size(), 2);
    const Group& group = second.groups()[0];
    EXPECT_EQ(group.name, "VokandWIN");
    EXPECT_EQ(group.file, "VokandW.GRP");
    ASSERT_EQ(group.items.size(), 2);
    EXPECT_EQ(group.items[0].title, "VokandWIN");
    EXPECT_EQ(group.items[0].commandLine, "C:\\VOKANDW\\VOKANDW.EXE");
    EXPECT_EQ(second.groups()[1].items.size(), 0);

    // A later run goes on with the kept groups.
    ProgramManager manager(second, nullptr);
    EXPECT_FALSE(manager.Execute("[CreateGroup(vokandwin)][ReplaceItem(VOKANDW)]").done);
    EXPECT_TRUE(manager.Execute("[ReplaceItem(VokandWIN)][AddItem(C:\\NEW.EXE,VokandWIN)]").done);
    GroupStore third(storePath);
    ASSERT_TRUE(third.Load());
    EXPECT_EQ(third.groups()[0].items[0].commandLine, "C:\\NEW.EXE");
    EXPECT_FALSE(QFile::exists(storePath + ".damaged"));
}

TEST_F(StoreAndMenuTest, DamagedFileIsMovedAsideNotOverwritten) {
    const QByteArray damaged = "{\"groups\": [ {\"name\": 1";
    WriteText(storePath, damaged);
    GroupStore store(storePath);
    QString error;
    EXPECT_FALSE(store.Load(&error));
    EXPECT_TRUE(error.contains("damaged")) << error.toStdString();
    EXPECT_TRUE(store.groups().isEmpty());
    ProgramManager manager(store, nullptr);
    EXPECT_TRUE(manager.Execute("[CreateGroup(A)]").done);
    EXPECT_EQ(ReadText(storePath + ".damaged").toUtf8(), damaged);
    GroupStore reread(storePath);
    EXPECT_TRUE(reread.Load());
    EXPECT_EQ(reread.groups().size(), 1);
}

TEST_F(StoreAndMenuTest, UnsavableGroupsAreReportedAsRefusal) {
    WriteText(data + "/blocker", "a file where the folder should be");
    GroupStore store(data + "/blocker/groups.json");
    ProgramManager manager(store, nullptr);
    const Outcome outcome = manager.Execute("[CreateGroup(A)]");
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(outcome.message.contains("cannot be saved")) << outcome.message.toStdString();
}

TEST_F(StoreAndMenuTest, MenuFilesForTheInstallersGroup) {
    GroupStore store(storePath);
    ProgramManager manager(store, &menu);
    ASSERT_TRUE(manager
                    .Execute("[CreateGroup(VokandWIN,VokandW.GRP)]"
                             "[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]")
                    .done);
    EXPECT_EQ(Listing(menu.ApplicationsDir()), QStringList{"1-VokandWIN-1-VokandWIN.desktop"});
    EXPECT_EQ(ReadText(menu.ApplicationsDir() + "/1-VokandWIN-1-VokandWIN.desktop"),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=VokandWIN\n"
              "Exec=wine \"C:\\\\\\\\VOKANDW\\\\\\\\VOKANDW.EXE\"\n"
              "Categories=X-VokProgMan-1-VokandWIN;\n");
    EXPECT_EQ(ReadText(menu.DirectoriesDir() + "/vokprogman-1-VokandWIN.directory"),
              "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=VokandWIN\n");

    QXmlStreamReader xml(ReadText(menu.MergeFile()));
    QStringList seen;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() != u"Menu" &&
            xml.name() != u"Include")
            seen << xml.name().toString() + "=" + xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(seen, QStringList({"Name=Applications", "Name=VokProgMan-1-VokandWIN",
                                 "Directory=vokprogman-1-VokandWIN.directory",
                                 "Category=X-VokProgMan-1-VokandWIN"}));
}

struct EscapeCase {
    const char* text;
    const char* value; // EscapeDesktopValue
    const char* exec;  // WineExec
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, DesktopEntryRules) {
    EXPECT_EQ(EscapeDesktopValue(QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().value));
    EXPECT_EQ(WineExec(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().exec));
}

INSTANTIATE_TEST_SUITE_P(
    Values, EscapeTest,
    ::testing::Values(
        EscapeCase{"Ajoneuvo sääntöjä", "Ajoneuvo sääntöjä", "wine \"Ajoneuvo sääntöjä\""},
        EscapeCase{"C:\\A B\\X.EXE", "C:\\\\A B\\\\X.EXE", "wine \"C:\\\\\\\\A B\\\\\\\\X.EXE\""},
        EscapeCase{" lead", "\\slead", "wine \" lead\""},
        EscapeCase{"a\nb\tc\rd", "a\\nb\\tc\\rd", "wine \"abcd\""},
        EscapeCase{"x\x01y\x7fz", "xyz", "wine \"xyz\""},
        EscapeCase{"$HOME `id` \"q\" 100%", "$HOME `id` \"q\" 100%",
                   "wine \"\\\\$HOME \\\\`id\\\\` \\\\\"q\\\\\" 100%%\""}));

TEST_F(StoreAndMenuTest, UnsafeNamesStayInsideTheMenuFolders) {
    GroupStore store(storePath);
    ProgramManager manager(store, &menu);
    ASSERT_TRUE(manager
                    .Execute("[CreateGroup(\"../a/b; <x>&\")]"
                             "[AddItem(C:\\X.EXE,\"../../../etc/passwd\")]"
                             "[AddItem(C:\\Y.EXE,\"..\")][AddItem(C:\\Z.EXE,\"a\nb\")]")
                    .done);
    const QStringList items = Listing(menu.ApplicationsDir());
    ASSERT_EQ(items.size(), 3);
    const QRegularExpression safe("^[A-Za-z0-9_-]+\\.desktop$");
    for (const QString& name : items)
        EXPECT_TRUE(safe.match(name).hasMatch()) << name.toStdString();
    QDirIterator every(tmp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QRegularExpression allowed("^(data/applications/vokprogman|data/desktop-directories|"
                                     "data/vokprogman|config/menus/applications-merged)/[^/]+$");
    while (every.hasNext()) {
        const QString file = QDir(tmp.path()).relativeFilePath(every.next());
        EXPECT_TRUE(allowed.match(file).hasMatch()) << file.toStdString();
    }
    const QString third = ReadText(menu.ApplicationsDir() + "/" + items.filter("-3-").at(0));
    EXPECT_TRUE(third.contains("\nName=a\\nb\n")) << third.toStdString();

    const QStringList directories = Listing(menu.DirectoriesDir());
    ASSERT_EQ(directories.size(), 1);
    EXPECT_TRUE(QRegularExpression("^vokprogman-[A-Za-z0-9_-]+\\.directory$")
                    .match(directories[0])
                    .hasMatch());
    EXPECT_TRUE(
        ReadText(menu.DirectoriesDir() + "/" + directories[0]).contains("\nName=../a/b; <x>&\n"));

    QXmlStreamReader xml(ReadText(menu.MergeFile()));
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

TEST_F(StoreAndMenuTest, EntriesOfDeletedItemsAndGroupsDisappear) {
    WriteText(menu.DirectoriesDir() + "/other-app.directory", "[Desktop Entry]\n");
    GroupStore store(storePath);
    ProgramManager manager(store, &menu);
    ASSERT_TRUE(manager
                    .Execute("[CreateGroup(A)][AddItem(1.EXE,One)][AddItem(2.EXE,Two)]"
                             "[CreateGroup(B)][AddItem(3.EXE,Three)]")
                    .done);
    EXPECT_EQ(Listing(menu.ApplicationsDir()),
              QStringList({"1-A-1-One.desktop", "1-A-2-Two.desktop", "2-B-1-Three.desktop"}));
    ASSERT_TRUE(manager.Execute("[ShowGroup(A,1)][DeleteItem(One)][DeleteGroup(B)]").done);
    EXPECT_EQ(Listing(menu.ApplicationsDir()), QStringList({"1-A-1-Two.desktop"}));
    EXPECT_EQ(Listing(menu.DirectoriesDir()),
              QStringList({"other-app.directory", "vokprogman-1-A.directory"}));
    EXPECT_FALSE(ReadText(menu.MergeFile()).contains("X-VokProgMan-2-B"));
    ASSERT_TRUE(manager.Execute("[DeleteGroup(a)]").done);
    EXPECT_TRUE(Listing(menu.ApplicationsDir()).isEmpty());
    EXPECT_EQ(Listing(menu.DirectoriesDir()), QStringList({"other-app.directory"}));
    EXPECT_FALSE(QFile::exists(menu.MergeFile()));
}

TEST_F(StoreAndMenuTest, WindowListsGroupsAndItems) {
    GroupStore store;
    ProgramManager manager(store, nullptr);
    ProgManWindow window(store);
    manager.onChanged = [&] { window.Refresh(); };
    ASSERT_TRUE(manager.Execute("[CreateGroup(VokandWIN)][AddItem(C:\\V.EXE,VokandWIN)]").done);
    EXPECT_EQ(window.windowTitle(), "Program Manager");
    ASSERT_EQ(window.topLevelItemCount(), 1);
    EXPECT_EQ(window.topLevelItem(0)->text(0), "VokandWIN");
    ASSERT_EQ(window.topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(window.topLevelItem(0)->child(0)->text(1), "C:\\V.EXE");
}

} // namespace
