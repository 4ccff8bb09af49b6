// SPDX-License-Identifier: GPL-3.0-or-later
// The manifest file: what is written reads back the same, a later record of a
// path takes the place of an earlier one, and a last line cut short by a kill
// is left out while everything before it stands.
#include "uninstall/Manifest.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using manifest::FileRecord;
using manifest::Manifest;

// Both round-trip tests write this manifest and compare against it. The settings record carries
// replaced = true and four lines, one of them empty, so a reader that dropped empty strings would
// fail. VOKANDW.EXE has to stay the first file noted, because a later check reads files[0].
Manifest Sample() {
    Manifest m;
    m.programDir = "C:\\VOKANDW";
    m.NoteFolder("C:\\VOKANDW");
    m.NoteFolder("C:\\VOKANDW\\DATA");
    m.NoteFile(
        {FileRecord::Kind::Installed, "C:\\VOKANDW\\VOKANDW.EXE", 1234, 1700000000123, false, {}});
    m.NoteFile({FileRecord::Kind::Settings,
                "C:\\windows\\VokandW.ini",
                88,
                1700000000456,
                true,
                {"VokandWIN", "", "[Installable ISAMs]", "dBASE IV=C:\\VOKANDW\\xbs110.DLL"}});
    m.NoteGroup("VokandWIN", "VokandW.GRP");
    // The first argument is the title of the group noted just above; the braces hold the item's
    // own title, which happens to be the same, and its command.
    m.NoteItem("VokandWIN", {"VokandWIN", "C:\\VOKANDW\\VOKANDW.EXE"});
    return m;
}

// Compares by position, so the order of folders, files, groups and items counts as well as their
// content. The size assertions keep the loops inside both lists, but a failed one ends only this
// function and the calling test runs on.
void ExpectSame(const Manifest& a, const Manifest& b) {
    EXPECT_EQ(a.programDir, b.programDir);
    EXPECT_EQ(a.folders, b.folders);
    ASSERT_EQ(a.files.size(), b.files.size());
    for (size_t i = 0; i < a.files.size(); ++i) {
        EXPECT_EQ(a.files[i].kind, b.files[i].kind);
        EXPECT_EQ(a.files[i].path, b.files[i].path);
        EXPECT_EQ(a.files[i].size, b.files[i].size);
        EXPECT_EQ(a.files[i].modified, b.files[i].modified);
        EXPECT_EQ(a.files[i].replaced, b.files[i].replaced);
        EXPECT_EQ(a.files[i].lines, b.files[i].lines);
    }
    ASSERT_EQ(a.groups.size(), b.groups.size());
    for (size_t i = 0; i < a.groups.size(); ++i) {
        EXPECT_EQ(a.groups[i].title, b.groups[i].title);
        EXPECT_EQ(a.groups[i].groupFile, b.groups[i].groupFile);
        ASSERT_EQ(a.groups[i].items.size(), b.groups[i].items.size());
        for (size_t j = 0; j < a.groups[i].items.size(); ++j) {
            EXPECT_EQ(a.groups[i].items[j].title, b.groups[i].items[j].title);
            EXPECT_EQ(a.groups[i].items[j].command, b.groups[i].items[j].command);
        }
    }
}

TEST(Manifest, WrittenWholeReadsBackTheSame) {
    QTemporaryDir dir;
    const QString file = manifest::ManifestFile(dir.path(), "C:\\VOKANDW");
    // The colon and the backslash each become a dash, so C:\VOKANDW gives C--VOKANDW, with a
    // further part after the last dash.
    EXPECT_TRUE(file.startsWith(dir.path() + "/voksetup/manifest-C--VOKANDW-"));
    // One program folder must lead to one manifest whatever case it is typed in, while a subfolder
    // gets its own.
    EXPECT_EQ(file, manifest::ManifestFile(dir.path(), "c:\\vokandw"));
    EXPECT_NE(file, manifest::ManifestFile(dir.path(), "C:\\VOKANDW\\SUB"));
    ASSERT_TRUE(manifest::WriteManifest(file, Sample()));
    Manifest read;
    ASSERT_TRUE(manifest::ReadManifest(file, read));
    ExpectSame(read, Sample());
    ASSERT_EQ(manifest::ManifestFiles(dir.path()).size(), 1u);
    EXPECT_TRUE(manifest::RemoveManifest(file));
    // Removing the only manifest takes the voksetup folder with it.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/voksetup"));
}

TEST(Manifest, AddedRecordsTakeThePlaceOfEarlierOnesAndACutLineIsLeftOut) {
    QTemporaryDir dir;
    // The voksetup folder does not exist yet in the fresh directory, so Open has to make it.
    const QString file = dir.path() + "/voksetup/m.jsonl";
    manifest::ManifestWriter writer;
    ASSERT_TRUE(writer.Open(file, Sample()));
    // Same path as the sample's program file but in lower case: it must replace that record, not
    // stand beside it.
    FileRecord newer{FileRecord::Kind::Installed, "c:\\vokandw\\vokandw.exe", 99, 5, false, {}};
    ASSERT_TRUE(writer.Add(manifest::FileLine(newer)));
    ASSERT_TRUE(writer.Add(manifest::FileLine(
        {FileRecord::Kind::Installed, "C:\\VOKANDW\\B-HELP.ZIP", 10, 6, false, {}})));
    // Added and then gone, the file must leave no record, which is why the expected manifest below
    // never mentions it.
    ASSERT_TRUE(writer.Add(manifest::GoneLine("C:\\VOKANDW\\B-HELP.ZIP")));
    ASSERT_TRUE(writer.Add(manifest::FolderLine("C:\\VOKANDW\\HELP")));
    writer.Close();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Twelve bytes are fewer than the path alone, so the fragment has neither its closing brace
    // nor a newline.
    f.write(manifest::FolderLine("C:\\VOKANDW\\CUT").left(12)); // a kill in the middle of a line
    f.close();

    Manifest read;
    ASSERT_TRUE(manifest::ReadManifest(file, read));
    Manifest expected = Sample();
    expected.NoteFile(newer);
    expected.NoteFolder("C:\\VOKANDW\\HELP");
    ExpectSame(read, expected);
    // The expected manifest is built with NoteFile too, so this literal checks the outcome on its
    // own: the newer record sits in the old one's place, with 99 instead of 1234.
    EXPECT_EQ(read.files[0].size, 99);

    // The next run writes it whole again, without the cut line, and adds to it.
    ASSERT_TRUE(writer.Open(file, read));
    // Had the fragment stayed at the end of the file, this record would have been joined to it on
    // one line and lost.
    ASSERT_TRUE(writer.Add(manifest::FolderLine("C:\\VOKANDW\\MORE")));
    writer.Close();
    Manifest again;
    ASSERT_TRUE(manifest::ReadManifest(file, again));
    expected.NoteFolder("C:\\VOKANDW\\MORE");
    ExpectSame(again, expected);
}

TEST(Manifest, AFileThatIsNotAManifestIsRefused) {
    QTemporaryDir dir;
    // Refused in turn: an empty file, a first line without the "manifest" key, and one whose
    // number is 3.
    for (const QByteArray& content :
         {QByteArray(), QByteArray("{\"groups\":[]}\n"),
          QByteArray("{\"manifest\":3,\"programDir\":\"C:\\\\X\"}\n")}) {
        QFile f(dir.path() + "/x.jsonl");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        Manifest m;
        QString error;
        EXPECT_FALSE(manifest::ReadManifest(f.fileName(), m, &error)) << content.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    Manifest m;
    // A missing file is refused as well, here with the error argument left out.
    EXPECT_FALSE(manifest::ReadManifest(dir.path() + "/missing.jsonl", m));
}

} // namespace

namespace {

// A member a thousand folders deep notes every folder on its way once, in the
// order made, whatever the case it comes in; folders taken out of the list
// directly can be noted again.
TEST(ManifestFolders, EachFolderOnceInTheOrderMadeWhateverItsCase) {
    Manifest m;
    QString path = "C:\\VOKANDW";
    QStringList made;
    for (int depth = 0; depth < 1000; ++depth) {
        path += QString("\\D%1").arg(depth);
        made << path;
        m.NoteFolder(path);
        m.NoteFolder(path.toLower());
    }
    // C:\VOKANDW itself is not in the list: noting a folder adds that path alone, not its parents.
    // The deepest path is 4900 characters long.
    EXPECT_EQ(m.folders, made);
    m.NoteFolder(made.first().toLower());
    EXPECT_EQ(m.folders.size(), 1000);
    // Taken out without telling the manifest, so the count falls to 999; whatever NoteFolder uses
    // to spot duplicates must not still hold this path.
    m.folders.removeFirst();
    m.NoteFolder(made.first().toLower());
    EXPECT_EQ(m.folders.size(), 1000);
    // The folder returns at the end, not in its old first place, and in the spelling it was noted
    // with this time.
    EXPECT_EQ(m.folders.last(), made.first().toLower());
}

} // namespace
