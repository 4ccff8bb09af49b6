// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopMenu.h"
#include "EntryLaunch.h"
#include "GroupCommands.h"
#include "GroupStore.h"
#include "ProgManWindow.h"
#include "WineLaunch.h"
#include "platform/forms/FamilyIcon.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace progman;

namespace {

// An unreadable file gives "(missing)" instead of an empty string, so a failed comparison shows at
// once whether the file was absent or merely had the wrong content.
QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QString("(missing)");
}

// The parent folders are made first, because QFile does not create them. ASSERT_TRUE needs a void
// function and leaves only this one: the calling test carries on after a failed open. The file is
// closed on return, so the bytes are on disk for whatever reads them next.
void WriteText(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each test gets a fresh fixture and with it a new temporary folder, which is removed with its
// contents when the test ends. Members are initialised in the order they are declared: data and
// config need tmp, storePath needs data, and menu needs both folders, so they must not be
// reordered.
class StoreAndMenuTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString data = tmp.path() + "/data";
    QString config = tmp.path() + "/config";
    QString storePath = data + "/vokprogman/groups.json";
    DesktopMenu menu{data, config};

    // QDir sorts by name unless told otherwise, so a listing can be compared with a literal list.
    // Subfolders are left out, and a folder that does not exist gives an empty list, which is what
    // tests of removed folders rely on.
    QStringList Listing(const QString& dir) const { return QDir(dir).entryList(QDir::Files); }
};

TEST_F(StoreAndMenuTest, GroupsSurviveIntoASecondStore) {
    {
        // The inner scope destroys this store and its manager before the second store loads, so
        // the groups checked below can only have come from the file.
        GroupStore store(storePath);
        GroupCommands manager(store, nullptr);
        ASSERT_TRUE(manager
                        .Execute("[CreateGroup(VokandWIN,VokandW.GRP)]"
                                 "[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]"
                                 "[AddItem(C:\\VOKANDW\\KD.EXE,VokandPC)][CreateGroup(Empty)]")
                        .done);
    }
    GroupStore second(storePath);
    ASSERT_TRUE(second.Load());
    // The sizes are asserted, not just expected, because the lines after them index into the
    // lists, and an index past the end would stop the whole test program.
    ASSERT_EQ(second.groups().size(), 2);
    const Group& group = second.groups()[0];
    EXPECT_EQ(group.name, "VokandWIN");
    EXPECT_EQ(group.file, "VokandW.GRP");
    ASSERT_EQ(group.items.size(), 2);
    EXPECT_EQ(group.items[0].title, "VokandWIN");
    EXPECT_EQ(group.items[0].commandLine, "C:\\VOKANDW\\VOKANDW.EXE");
    EXPECT_EQ(second.groups()[1].items.size(), 0);

    // A later run goes on with the kept groups.
    GroupCommands manager(second, nullptr);
    // Group names match whatever their case, so vokandwin is the kept VokandWIN. ReplaceItem looks
    // for a title, and the titles here are VokandWIN and VokandPC; VOKANDW is only the program's
    // base name, so it finds nothing and the call as a whole is not done.
    EXPECT_FALSE(manager.Execute("[CreateGroup(vokandwin)][ReplaceItem(VOKANDW)]").done);
    EXPECT_TRUE(manager.Execute("[ReplaceItem(VokandWIN)][AddItem(C:\\NEW.EXE,VokandWIN)]").done);
    GroupStore third(storePath);
    ASSERT_TRUE(third.Load());
    // The item added after ReplaceItem takes the place of the one it replaces: it stands at index
    // 0, ahead of VokandPC, and not at the end of the group.
    EXPECT_EQ(third.groups()[0].items[0].commandLine, "C:\\NEW.EXE");
    // Two good loads have happened by now. Only a file that cannot be read as groups is to be
    // moved aside.
    EXPECT_FALSE(QFile::exists(storePath + ".damaged"));
}

TEST_F(StoreAndMenuTest, DamagedFileIsMovedAsideNotOverwritten) {
    // JSON that breaks off in the middle of an object, as after an interrupted write.
    const QByteArray damaged = "{\"groups\": [ {\"name\": 1";
    WriteText(storePath, damaged);
    GroupStore store(storePath);
    QString error;
    // A failed Load returns false, explains itself through the pointer and leaves the store empty
    // but usable: the manager below adds a group to it and saves.
    EXPECT_FALSE(store.Load(&error));
    EXPECT_TRUE(error.contains("damaged")) << error.toStdString();
    EXPECT_TRUE(store.groups().isEmpty());
    GroupCommands manager(store, nullptr);
    EXPECT_TRUE(manager.Execute("[CreateGroup(A)]").done);
    // Looked at after the save on purpose. The new group went to the original path, and the
    // damaged bytes must still be there unchanged under the other name.
    EXPECT_EQ(ReadText(storePath + ".damaged").toUtf8(), damaged);
    GroupStore reread(storePath);
    EXPECT_TRUE(reread.Load());
    EXPECT_EQ(reread.groups().size(), 1);
}

TEST_F(StoreAndMenuTest, UnsavableGroupsAreReportedAsRefusal) {
    // A plain file stands where the store needs a folder, so making the folder fails for every
    // user. Taking away write permission would not stop a test run as root.
    WriteText(data + "/blocker", "a file where the folder should be");
    GroupStore store(data + "/blocker/groups.json");
    GroupCommands manager(store, nullptr);
    // The command itself is valid. The outcome also covers the save that follows it, so a caller
    // learns that the group would not outlive the run.
    const Outcome outcome = manager.Execute("[CreateGroup(A)]");
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(outcome.message.contains("cannot be saved")) << outcome.message.toStdString();
}

// A prefix as wineboot leaves it, as far as the menu looks at it: C: is drive_c.
QString MakePrefix(const QString& prefix, const QStringList& files) {
    QDir().mkpath(prefix + "/dosdevices");
    QDir().mkpath(prefix + "/drive_c");
    // The link's target is relative to the folder the link is in, so ../drive_c leads from
    // dosdevices to the prefix's own drive_c wherever the temporary folder lies.
    QFile::link("../drive_c", prefix + "/dosdevices/c:");
    for (const QString& file : files) {
        // The names may contain subfolders, such as VOKANDW/VOKANDW.EXE, and these have to exist
        // before the file can be opened for writing.
        QDir().mkpath(QFileInfo(prefix + "/drive_c/" + file).absolutePath());
        QFile out(prefix + "/drive_c/" + file);
        out.open(QIODevice::WriteOnly);
        // The content has no icon resources, so an item pointing at such a file ends up with the
        // theme's general icon for programs.
        out.write("not a program\r\n");
    }
    return prefix;
}

TEST_F(StoreAndMenuTest, MenuFilesForTheInstallersGroup) {
    const QString prefix = MakePrefix(tmp.path() + "/prefix", {"VOKANDW/VOKANDW.EXE"});
    GroupStore store(storePath);
    GroupCommands manager(store, &menu);
    ASSERT_TRUE(manager
                    .Execute("[CreateGroup(VokandWIN,VokandW.GRP)]"
                             "[AddItem(C:\\VOKANDW\\VOKANDW.EXE,VokandWIN,,,)]",
                             prefix)
                    .done);
    EXPECT_EQ(Listing(menu.ApplicationsDir()), QStringList{"VokandWIN-VokandWIN.desktop"});
    // A backslash is escaped twice on its way into Exec: once for the quoted argument and once
    // more for the value of a desktop entry. One in the Windows path is therefore four in the file
    // and eight in this literal. Path needs no such escaping, as it is the program's folder on the
    // host, found through the prefix.
    EXPECT_EQ(ReadText(menu.ApplicationsDir() + "/VokandWIN-VokandWIN.desktop"),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=VokandWIN\n"
              "Exec=env \"WINEPREFIX=" +
                  prefix +
                  "\" wine \"C:\\\\\\\\VOKANDW\\\\\\\\VOKANDW.EXE\"\nTryExec=wine\nPath=" + prefix +
                  "/drive_c/VOKANDW\nIcon=application-x-executable\n"
                  "Categories=Science;Engineering;X-VokProgMan-VokandWIN;\n");
    EXPECT_EQ(ReadText(menu.DirectoriesDir() + "/vokprogman-VokandWIN.directory"),
              "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=VokandWIN\n");

    QXmlStreamReader xml(ReadText(menu.MergeFile()));
    QStringList seen;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            seen << "DTD " + xml.dtdName().toString() + " " + xml.dtdPublicId().toString() + " " +
                        xml.dtdSystemId().toString();
        // These three elements contain other elements, and readElementText reports an error when
        // it meets a child element. They are passed over, while their children come up as start
        // elements of their own.
        if (token == QXmlStreamReader::StartElement && xml.name() != u"Menu" &&
            xml.name() != u"Include" && xml.name() != u"Layout") {
            const QString named =
                xml.name().toString() + "=" + xml.attributes().value("type").toString();
            // Attribute and text share one format: Merge has a type and no text and gives
            // "Merge=all", while Name has text and no type and gives "Name=Applications".
            // readElementText also moves the reader on to the matching end tag.
            seen << named + xml.readElementText();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The entry is VokandWIN-VokandWIN.desktop on disk, but it lies in the subfolder vokprogman. A
    // menu names an entry by its desktop file ID, in which the folder separator becomes a hyphen,
    // hence the extra vokprogman- in Filename.
    EXPECT_EQ(seen, QStringList({"DTD Menu -//freedesktop//DTD Menu 1.0//EN "
                                 "http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd",
                                 "Name=Applications", "Name=VokProgMan-VokandWIN",
                                 "Directory=vokprogman-VokandWIN.directory",
                                 "Category=X-VokProgMan-VokandWIN",
                                 "Filename=vokprogman-VokandWIN-VokandWIN.desktop", "Merge=all"}));
    // The same menu in the merge folder of each desktop's menu prefix.
    for (const QString& file : menu.MergeFiles())
        EXPECT_EQ(ReadText(file), ReadText(menu.MergeFile())) << file.toStdString();
}

TEST_F(StoreAndMenuTest, AddItemsArgumentsReachTheEntry) {
    // KD/X.DAT is there only to make the folder KD exist in upper case, while the command below
    // asks for c:\kd.
    const QString prefix = MakePrefix(tmp.path() + "/prefix", {"VOKANDW/VOKANDW.EXE", "KD/X.DAT"});
    GroupStore store(storePath);
    GroupCommands manager(store, &menu);
    // The fields of AddItem are command line, title, icon file, icon index, two position numbers
    // and working folder. The numbers 10 and 20 are accepted but not looked at again here.
    ASSERT_TRUE(manager
                    .Execute("[CreateGroup(G)]"
                             "[AddItem(C:\\vokandw\\vokandw.exe /demo  \"two words\",Demo,"
                             "C:\\VOKANDW\\VOKANDW.EXE,2,10,20,c:\\kd)]"
                             "[AddItem(C:\\VOKANDW\\VOKANDW.EXE x,Plain)]"
                             "[AddItem(C:\\VOKANDW\\VOK_LKMP.HLP,Help)]",
                             prefix)
                    .done);
    // Read back from the file, so the icon, the working folder and the prefix are shown to be
    // saved and not just held in memory.
    GroupStore reread(storePath);
    ASSERT_TRUE(reread.Load());
    const Item& demo = reread.groups()[0].items[0];
    EXPECT_EQ(demo.iconPath, "C:\\VOKANDW\\VOKANDW.EXE");
    EXPECT_EQ(demo.iconIndex, 2);
    EXPECT_EQ(demo.workingDir, "c:\\kd");
    EXPECT_EQ(demo.prefix, prefix);
    const QString entry = ReadText(menu.ApplicationsDir() + "/G-Demo.desktop");
    // The two blanks before the quoted part separate words once, and "two words" stays one
    // argument. The program's path keeps the case in which the command gave it; only the folder in
    // Path is matched to the real name on disk.
    EXPECT_TRUE(entry.contains("\nExec=env \"WINEPREFIX=" + prefix +
                               "\" wine \"C:\\\\\\\\vokandw\\\\\\\\vokandw.exe\" \"/demo\" "
                               "\"two words\"\n"))
        << entry.toStdString();
    // The working directory, found in the prefix whatever its case.
    EXPECT_TRUE(entry.contains("\nPath=" + prefix + "/drive_c/KD\n")) << entry.toStdString();
    const QString quoted = ReadText(menu.ApplicationsDir() + "/G-Plain.desktop");
    EXPECT_TRUE(quoted.contains("wine \"C:\\\\\\\\VOKANDW\\\\\\\\VOKANDW.EXE\" \"x\"\n"))
        << quoted.toStdString();
    // This item names no working folder, so the program's own folder is used.
    EXPECT_TRUE(quoted.contains("\nPath=" + prefix + "/drive_c/VOKANDW\n"));
    const QString help = ReadText(menu.ApplicationsDir() + "/G-Help.desktop");
    // A help file is a document, not a program, so it is opened through wine's start. The prefix
    // has no such file, which means the extension alone decides.
    EXPECT_TRUE(help.contains(" wine start \"C:\\\\\\\\VOKANDW\\\\\\\\VOK_LKMP.HLP\"\n"))
        << help.toStdString();

    // An icon index has to be a number, so the word "one" gets the command refused.
    EXPECT_FALSE(manager.Execute("[AddItem(C:\\X.EXE,Bad,C:\\X.EXE,one)]", prefix).done);
    // The command is well formed; what is refused is the prefix, which has to be an absolute path.
    EXPECT_FALSE(manager.Execute("[AddItem(C:\\X.EXE,Rel)]", "relative/prefix").done);
}

TEST_F(StoreAndMenuTest, ItemsOfAFileWithoutIconsOrFoldersKeepTheirCommandLine) {
    // The items have no keys for icon, working folder or prefix. Load must take them as empty or
    // zero and not call the file damaged. The four backslashes are two in the JSON text and one in
    // the command line.
    WriteText(storePath, "{\"version\": 1, \"groups\": [{\"name\": \"A\", \"file\": \"\", "
                         "\"items\": [{\"title\": \"One\", \"commandLine\": \"C:\\\\1.EXE\"}]}]}");
    GroupStore store(storePath);
    ASSERT_TRUE(store.Load());
    ASSERT_EQ(store.groups()[0].items.size(), 1);
    EXPECT_EQ(store.groups()[0].items[0].commandLine, "C:\\1.EXE");
    EXPECT_TRUE(store.groups()[0].items[0].iconPath.isEmpty());
    EXPECT_EQ(store.groups()[0].items[0].iconIndex, 0);
}

TEST_F(StoreAndMenuTest, IconFromAnIconFileGoesIntoTheHicolorTheme) {
    if (QStandardPaths::findExecutable("icotool").isEmpty())
        GTEST_SKIP() << "icoutils are not installed";
    const QString prefix = MakePrefix(tmp.path() + "/prefix", {"V/V.EXE"});
    // The copy is named V.ICO while the command asks for v.ico, so the icon file too must be found
    // whatever its case.
    QFile::copy(VOK_SOURCE_DIR "/samples/vokprobe.ico", prefix + "/drive_c/V/V.ICO");
    GroupStore store(storePath);
    GroupCommands manager(store, &menu);
    ASSERT_TRUE(manager
                    .Execute("[CreateGroup(G)][AddItem(C:\\V\\V.EXE,Own,C:\\V\\v.ico,0)]"
                             "[AddItem(C:\\V\\V.EXE,None)]",
                             prefix)
                    .done);
    for (const char* size : {"16x16", "32x32"})
        EXPECT_TRUE(QFile::exists(menu.IconThemeDir() + "/" + size + "/apps/vokprogman-G-Own.png"))
            << size;
    // Icon holds a bare name without folder or extension, which lets the desktop pick the fitting
    // size from the theme.
    EXPECT_TRUE(
        ReadText(menu.ApplicationsDir() + "/G-Own.desktop").contains("\nIcon=vokprogman-G-Own\n"));
    // A program without icon resources gets the theme's icon for programs.
    EXPECT_TRUE(ReadText(menu.ApplicationsDir() + "/G-None.desktop")
                    .contains("\nIcon=application-x-executable\n"));
    // No group is named here: the manager still has G as its current group from the previous
    // Execute. Deleting the item must take its icon along with its entry.
    ASSERT_TRUE(manager.Execute("[DeleteItem(Own)]", prefix).done);
    EXPECT_FALSE(QFile::exists(menu.IconThemeDir() + "/32x32/apps/vokprogman-G-Own.png"));
}

struct EscapeCase {
    const char* text;
    const char* value; // EscapeDesktopValue
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, DesktopEntryRules) {
    EXPECT_EQ(EscapeDesktopValue(QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().value));
}

// A leading blank is written as \s, since readers of desktop entries skip blanks after the equals
// sign; the blank inside "A B" can stay. Line breaks and tabs have escapes of their own, while
// other control characters have none and are dropped. When adding a case, mind that a hex escape
// in C++ swallows every hex digit after it, so the next letter must not be a to f.
INSTANTIATE_TEST_SUITE_P(Values, EscapeTest,
                         ::testing::Values(EscapeCase{"Ajoneuvo sääntöjä", "Ajoneuvo sääntöjä"},
                                           EscapeCase{"C:\\A B\\X.EXE", "C:\\\\A B\\\\X.EXE"},
                                           EscapeCase{" lead", "\\slead"},
                                           EscapeCase{"a\nb\tc\rd", "a\\nb\\tc\\rd"},
                                           EscapeCase{"x\x01y\x7fz", "xyz"}));

struct ExecCase {
    const char* commandLine;
    const char* exec; // WineExec, after "env \"WINEPREFIX=/p\" wine "
};

class ExecTest : public ::testing::TestWithParam<ExecCase> {};

// The prefix /p is not expected to exist, so the split between program and arguments has to be
// made from the text of the command line alone.
TEST_P(ExecTest, ProgramAndArgumentsAsProgramManagerSplitsThem) {
    Item item;
    item.commandLine = QString::fromUtf8(GetParam().commandLine);
    item.prefix = "/p";
    EXPECT_EQ(WineExec(item), "env \"WINEPREFIX=/p\" wine " + QString::fromUtf8(GetParam().exec));
}

// Every word is quoted, even one that would not need it. Quotes in the middle of a word join it,
// so d"e f" is the single argument "de f". A dollar sign or backquote gets one backslash from the
// quoting, which the value's escaping doubles: $HOME is \\$HOME in the file. A percent sign is
// doubled, because a single one would start a field code.
INSTANTIATE_TEST_SUITE_P(
    Values, ExecTest,
    ::testing::Values(
        ExecCase{"C:\\VOKANDW\\VOKANDW.EXE", "\"C:\\\\\\\\VOKANDW\\\\\\\\VOKANDW.EXE\""},
        // Not on disk yet: the longest part with a program's extension is the
        // program; without one, the first blank ends it, as in Program Manager.
        ExecCase{"C:\\A B\\X.EXE", "\"C:\\\\\\\\A B\\\\\\\\X.EXE\""},
        ExecCase{"C:\\A B\\X", "\"C:\\\\\\\\A\" \"B\\\\\\\\X\""},
        ExecCase{"\"C:\\A B\\X.EXE\" /x", "\"C:\\\\\\\\A B\\\\\\\\X.EXE\" \"/x\""},
        ExecCase{"  C:\\V.EXE  a \"b c\"\t d\"e f\"", "\"C:\\\\\\\\V.EXE\" \"a\" \"b c\" \"de f\""},
        ExecCase{"C:\\V\\VOK_LKMP.HLP", "start \"C:\\\\\\\\V\\\\\\\\VOK_LKMP.HLP\""},
        ExecCase{"C:\\V.COM", "\"C:\\\\\\\\V.COM\""},
        ExecCase{"C:\\V.EXE a\x01z", "\"C:\\\\\\\\V.EXE\" \"az\""},
        ExecCase{"C:\\V.EXE $HOME `id` 100%",
                 "\"C:\\\\\\\\V.EXE\" \"\\\\$HOME\" \"\\\\`id\\\\`\" \"100%%\""}));

// VokProgMan's window starts an item from its entry: the words it reads back
// are the words the entry was written from.
TEST_P(ExecTest, TheWindowReadsBackTheWordsOfTheEntry) {
    Item item;
    item.commandLine = QString::fromUtf8(GetParam().commandLine);
    item.prefix = "/p";
    // The entry leaves out control characters, which no entry can hold.
    QStringList words = LaunchWords(item);
    // WineExec drops these characters when it writes, so they are taken out of the expected words
    // as well: the argument a, \x01, z has to come back as "az".
    for (QString& word : words)
        word.remove(QRegularExpression("[\\x00-\\x1f\\x7f]"));
    // Reading undoes the two layers in the reverse order of writing, first the value's escapes and
    // then the quoting. \\$HOME in the file becomes \$HOME and then $HOME. The other way round,
    // the splitter would see doubled backslashes and take them for quoted ones.
    EXPECT_EQ(SplitExecValue(UnescapeDesktopValue(WineExec(item))), words);
}

// The input is a value whose desktop entry escapes are already undone, so it carries one layer of
// backslashes less than the Exec lines in ExecCase.
struct SplitCase {
    const char* exec;
    QStringList words;
};

class SplitExecTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitExecTest, DesktopEntryExecRules) {
    EXPECT_EQ(SplitExecValue(QString::fromUtf8(GetParam().exec)), GetParam().words);
}

// The field codes %f and %U stand for files handed over by a desktop and vanish without leaving an
// empty word, while "" is a real, empty argument and is kept. An unclosed quote gives no words at
// all, so half a command is never returned.
INSTANTIATE_TEST_SUITE_P(
    Values, SplitExecTest,
    ::testing::Values(SplitCase{"dosbox -conf /dev/null", {"dosbox", "-conf", "/dev/null"}},
                      SplitCase{"a  \"b c\"\td", {"a", "b c", "d"}},
                      SplitCase{"\"x\\\"y\" \"\\$H\" \"\\`id\\`\" \"\\\\\"",
                                {"x\"y", "$H", "`id`", "\\"}},
                      SplitCase{"run -c \"100%%\" 5%% %f %U", {"run", "-c", "100%", "5%"}},
                      SplitCase{"\"\" x", {"", "x"}}, SplitCase{"a \"unclosed", {}}));

TEST_F(StoreAndMenuTest, WindowStartsAnItemFromItsMenuEntry) {
    const QString prefix = MakePrefix(tmp.path() + "/prefix", {"VOKANDW/VOKANDW.EXE"});
    GroupStore store(storePath);
    GroupCommands manager(store, &menu);
    ProgManWindow window(store, &menu);
    // The window does not watch the store by itself in these tests: the manager's callback makes
    // it refresh. It has to be set before Execute, or the rows read below would not be there.
    manager.onChanged = [&] { window.Refresh(); };
    ASSERT_TRUE(
        manager
            .Execute("[CreateGroup(VokandWIN)][AddItem(C:\\VOKANDW\\VOKANDW.EXE /x,VokandWIN)]",
                     prefix)
            .done);
    const QTreeWidgetItem* row = window.topLevelItem(0)->child(0);
    // A group's row has no entry of its own, so its path is empty; only the rows below it lead to
    // a file.
    EXPECT_EQ(window.EntryFileOf(window.topLevelItem(0)), QString());
    const QString entry = window.EntryFileOf(row);
    EXPECT_EQ(entry, menu.ApplicationsDir() + "/VokandWIN-VokandWIN.desktop");
    const std::optional<EntryLaunch> launch = ReadEntryLaunch(entry);
    ASSERT_TRUE(launch);
    const Item& item = store.groups()[0].items[0];
    // The words parsed from the file must equal those computed from the item, so that the
    // desktop's menu and the window start the same thing.
    EXPECT_EQ(launch->words, LaunchWords(item));
    EXPECT_EQ(launch->words.mid(0, 2), QStringList({"env", "WINEPREFIX=" + prefix}));
    EXPECT_EQ(launch->folder, LaunchFolder(item));
    EXPECT_EQ(launch->folder, prefix + "/drive_c/VOKANDW");

    // An entry whose program is not installed does not start, and says why.
    EntryLaunch missing = *launch;
    // The words still name a command that may well exist. The error must nevertheless be about
    // this name, which shows that TryExec is checked before anything is started.
    missing.tryExec = "vok-no-such-program";
    QString error;
    EXPECT_FALSE(StartEntry(missing, &error));
    EXPECT_EQ(error, "vok-no-such-program is not installed");
    // With an empty tryExec that check no longer applies, so the next failure comes from starting
    // the program itself.
    missing.tryExec.clear();
    missing.words = QStringList({tmp.path() + "/no-such-program"});
    EXPECT_FALSE(StartEntry(missing, &error));
    // Only the start of the message is compared, because the reason after the colon can differ
    // from system to system.
    EXPECT_TRUE(error.startsWith(tmp.path() + "/no-such-program: ")) << error.toStdString();
}

TEST_F(StoreAndMenuTest, WindowShowsWholeTitlesOnTheScreenWithTheFamilysIcon) {
    GroupStore store;
    GroupCommands manager(store, nullptr);
    ProgManWindow window(store);
    manager.onChanged = [&] { window.Refresh(); };
    // The title goes into the command without quotes, which works because it has neither a comma
    // nor a closing parenthesis to end the field early.
    const QString longTitle = "Ajoneuvo sääntöjä ja rakenteet: opetusversio 1996";
    ASSERT_TRUE(manager
                    .Execute("[CreateGroup(VokandWIN)][AddItem(C:\\V.EXE,VokandWIN)]"
                             "[AddItem(C:\\VOKANDW\\VOK_LKMP.HLP," +
                             longTitle + ")]")
                    .done);
    // Called once the items are in the tree, as the column and the window have to be measured
    // against the long title.
    window.PlaceOnScreen();
    const QTreeWidgetItem* row = window.topLevelItem(0)->child(1);
    ASSERT_EQ(row->text(0), longTitle);
    // The column holds the title whole: from its indented start to its end.
    const int textEnd =
        window.indentation() * 2 + window.fontMetrics().horizontalAdvance(longTitle);
    EXPECT_GE(window.columnWidth(0), textEnd);
    EXPECT_GE(window.width(), window.columnWidth(0));
    EXPECT_EQ(window.textElideMode(), Qt::ElideNone);
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(free.contains(window.geometry()))
        << window.geometry().width() << "x" << window.geometry().height();
    // QImage's comparison looks at the pixel format as well as the pixels, so the icon is
    // converted before it is compared.
    const QImage icon = window.windowIcon().pixmap(32, 32).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(icon, forms::FamilyIcon());
}

TEST_F(StoreAndMenuTest, UnsafeNamesStayInsideTheMenuFolders) {
    GroupStore store(storePath);
    GroupCommands manager(store, &menu);
    // The group's name has path parts, a semicolon, which separates list values in an entry, and
    // characters that are markup in XML. The titles try to climb out of the folder, consist of
    // dots alone, or contain a line break.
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
    // The search covers the whole temporary folder, hidden files included, so a file written
    // beside the expected folders is found and not just a wrong name within them.
    QDirIterator every(tmp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // The last part, [^/]+, allows a single file name directly in one of these folders. The
    // optional letters before applications-merged cover the merge folders of desktops with a menu
    // prefix.
    const QRegularExpression allowed(
        "^(data/applications/vokprogman|data/desktop-directories|"
        "data/vokprogman|config/menus/[a-z-]*applications-merged)/[^/]+$");
    while (every.hasNext()) {
        const QString file = QDir(tmp.path()).relativeFilePath(every.next());
        EXPECT_TRUE(allowed.match(file).hasMatch()) << file.toStdString();
    }
    // Characters outside the plain set are written as an underscore and their hex code. The line
    // break is 0A, so the title a, line break, b gives a_0Ab in the file name.
    const QString third = ReadText(menu.ApplicationsDir() + "/" + items.filter("-a_0Ab").at(0));
    EXPECT_TRUE(third.contains("\nName=a\\nb\n")) << third.toStdString();

    const QStringList directories = Listing(menu.DirectoriesDir());
    ASSERT_EQ(directories.size(), 1);
    EXPECT_TRUE(QRegularExpression("^vokprogman-[A-Za-z0-9_-]+\\.directory$")
                    .match(directories[0])
                    .hasMatch());
    // Only file names are encoded. The name shown to the user keeps every character as it was
    // given.
    EXPECT_TRUE(
        ReadText(menu.DirectoriesDir() + "/" + directories[0]).contains("\nName=../a/b; <x>&\n"));

    // The reader reports bad markup only when it reaches it, so the document is read to its end
    // before the error is checked.
    QXmlStreamReader xml(ReadText(menu.MergeFile()));
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

TEST_F(StoreAndMenuTest, EntriesOfDeletedItemsAndGroupsDisappearOthersKeepTheirNames) {
    // This folder is shared with other programs, so cleaning up may remove only files with
    // VokProgMan's own prefix.
    WriteText(menu.DirectoriesDir() + "/other-app.directory", "[Desktop Entry]\n");
    GroupStore store(storePath);
    GroupCommands manager(store, &menu);
    ASSERT_TRUE(manager
                    .Execute("[CreateGroup(A)][AddItem(1.EXE,One)][AddItem(2.EXE,Two)]"
                             "[CreateGroup(B)][AddItem(3.EXE,Three)][CreateGroup(C)]"
                             "[AddItem(4.EXE,Four)]")
                    .done);
    EXPECT_EQ(Listing(menu.ApplicationsDir()),
              QStringList({"A-One.desktop", "A-Two.desktop", "B-Three.desktop", "C-Four.desktop"}));
    // C was created last and is the current group. ShowGroup makes A current, so that DeleteItem
    // looks for One in the right group.
    ASSERT_TRUE(manager.Execute("[ShowGroup(A,1)][DeleteItem(One)][DeleteGroup(B)]").done);
    EXPECT_EQ(Listing(menu.ApplicationsDir()), QStringList({"A-Two.desktop", "C-Four.desktop"}));
    EXPECT_EQ(
        Listing(menu.DirectoriesDir()),
        QStringList({"other-app.directory", "vokprogman-A.directory", "vokprogman-C.directory"}));
    EXPECT_FALSE(ReadText(menu.MergeFile()).contains("X-VokProgMan-B"));
    // Deleting matches the group's name whatever its case: "a" removes A, and the entry of its
    // remaining item Two goes with it.
    ASSERT_TRUE(manager.Execute("[DeleteGroup(a)]").done);
    EXPECT_EQ(Listing(menu.ApplicationsDir()), QStringList({"C-Four.desktop"}));
    ASSERT_TRUE(manager.Execute("[DeleteGroup(c)]").done);
    EXPECT_TRUE(Listing(menu.ApplicationsDir()).isEmpty());
    EXPECT_EQ(Listing(menu.DirectoriesDir()), QStringList({"other-app.directory"}));
    // With no group left, the merge file is removed and not rewritten as an empty menu.
    EXPECT_FALSE(QFile::exists(menu.MergeFile()));
}

// The last group deleted: the store, the menu files, the icons and the folders
// VokProgMan wrote them into are gone, while another program's file and the
// folder it is in stay.
TEST_F(StoreAndMenuTest, TheLastDeletedGroupLeavesNothingOfVokProgManBehind) {
    // Another program's file in the merge folder: that folder must survive the cleanup, although
    // VokProgMan's own file in it goes.
    WriteText(config + "/menus/applications-merged/other.menu", "<Menu/>");
    const QString prefix = MakePrefix(tmp.path() + "/prefix", {"V/V.EXE"});
    QFile::copy(VOK_SOURCE_DIR "/samples/vokprobe.ico", prefix + "/drive_c/V/V.ICO");
    GroupStore store(storePath);
    GroupCommands manager(store, &menu);
    ASSERT_TRUE(manager
                    .Execute("[CreateGroup(G)][AddItem(C:\\V\\V.EXE,Own,C:\\V\\v.ico,0)]"
                             "[CreateGroup(H)][AddItem(C:\\V\\V.EXE,Two)]",
                             prefix)
                    .done);
    ASSERT_TRUE(QFile::exists(storePath));
    ASSERT_TRUE(manager.Execute("[DeleteGroup(G)]", prefix).done);
    // One of two groups is gone. The store and the menu are still needed for H, so the full
    // cleanup must wait for the last group.
    EXPECT_TRUE(QFile::exists(storePath));
    EXPECT_TRUE(QFile::exists(menu.MergeFile()));
    ASSERT_TRUE(manager.Execute("[DeleteGroup(H)]", prefix).done);
    QStringList left;
    // Folders are listed along with files, so an empty folder left behind makes the test fail too.
    QDirIterator it(tmp.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(tmp.path()).relativeFilePath(it.next());
        // The prefix is this test's own input and not something the menu wrote.
        if (!path.startsWith("prefix"))
            left << path;
    }
    // QDirIterator promises no order, so the paths are sorted before they are compared with a
    // fixed text.
    left.sort();
    // The data and config folders themselves are the user's.
    EXPECT_EQ(left.join(' ').toStdString(), "config config/menus config/menus/applications-merged "
                                            "config/menus/applications-merged/other.menu data");
    // And the next group brings them back.
    ASSERT_TRUE(manager.Execute("[CreateGroup(K)][AddItem(C:\\V\\V.EXE,Three)]", prefix).done);
    EXPECT_TRUE(QFile::exists(storePath));
    EXPECT_TRUE(QFile::exists(menu.ApplicationsDir() + "/K-Three.desktop"));
}

TEST(ItemFileNamesTest, NamesFromGroupAndTitleApartWhereTheyMeet) {
    // Longer than the part of a title that a file name keeps, so the two titles made from it
    // differ only in a character that is cut off.
    const QString longTitle(70, 'x');
    Group group{"Vok WIN", "", {}};
    for (const QString& title :
         {QString("Same"), QString("same"), QString("Same"), longTitle + "1", longTitle + "2"})
        group.items.append({title, "C:\\X.EXE"});
    const QStringList names = DesktopMenu::ItemFileNames(group);
    ASSERT_EQ(names.size(), 5);
    // The blank in the group's name is encoded as _20, its hex code, and the hyphen separates
    // group from title.
    EXPECT_EQ(names[0], "Vok_20WIN-Same.desktop");
    EXPECT_EQ(names[1], "Vok_20WIN-same.desktop");
    // A title that occurs again in the group gets a number, starting at 2. "same" needs none,
    // since names that differ in case are different files here.
    EXPECT_EQ(names[2], "Vok_20WIN-Same-2.desktop");
    EXPECT_NE(names[3], names[4]);
    // The title's part may take up to 60 characters, including whatever is added to keep two
    // shortened titles apart.
    EXPECT_LE(names[3].size(), QString("Vok_20WIN-.desktop").size() + 60);
    // The same group must give the same names each time, because entries are later found,
    // rewritten and removed by name.
    EXPECT_EQ(DesktopMenu::ItemFileNames(group), names);
}

TEST_F(StoreAndMenuTest, WindowListsGroupsAndItems) {
    GroupStore store;
    GroupCommands manager(store, nullptr);
    ProgManWindow window(store);
    manager.onChanged = [&] { window.Refresh(); };
    ASSERT_TRUE(manager.Execute("[CreateGroup(VokandWIN)][AddItem(C:\\V.EXE,VokandWIN)]").done);
    // The window's title stays the same whatever groups it shows.
    EXPECT_EQ(window.windowTitle(), "Program Manager");
    ASSERT_EQ(window.topLevelItemCount(), 1);
    EXPECT_EQ(window.topLevelItem(0)->text(0), "VokandWIN");
    ASSERT_EQ(window.topLevelItem(0)->childCount(), 1);
    // Column 0 holds the title and column 1 the command line.
    EXPECT_EQ(window.topLevelItem(0)->child(0)->text(1), "C:\\V.EXE");
}

} // namespace
