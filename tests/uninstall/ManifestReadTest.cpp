// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the manifest's second format: drives, roots, settings files, intent
// lines and hashes; damaged lines named by number; files that are no manifest
// (a FIFO, a link, a huge file, a newer format) refused at once.
#include "uninstall/Manifest.h"
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using manifest::FileRecord;
using manifest::Manifest;

// Writes small manifests into temporary folders, reads them back through ReadManifest and checks
// the records, the bad line numbers or the error text. Most tests pass their text through one
// helper that puts it in a fixed file name and returns the path; the refusal test makes its own
// files, since a FIFO or a link cannot be made from text. Each test has its own temporary folder,
// which must outlive the read because its destructor deletes the files.
QString Write(const QTemporaryDir& dir, const QByteArray& content) {
    QFile f(dir.path() + "/m.jsonl");
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    // The file is closed, and so flushed, when f goes out of scope on return; the caller then
    // reads the full content.
    return f.fileName();
}

TEST(ManifestRead, TheSecondFormatReadsWhole) {
    QTemporaryDir dir;
    const QString file = Write(
        dir, "{\"manifest\":2,\"programDir\":\"C:\\\\VOKANDW\",\"drives\":{\"C\":\"/p/drive_c\"}}\n"
             "{\"drive\":\"D\",\"host\":\"/media/d\"}\n"
             "{\"root\":\"C:\\\\VOKANDW\"}\n"
             "{\"root\":\"D:\\\\KD\"}\n"
             "{\"settingsFile\":\"C:\\\\windows\\\\VokandW.ini\"}\n"
             "{\"intent\":\"folder\",\"path\":\"C:\\\\VOKANDW\"}\n"
             "{\"intent\":\"file\",\"path\":\"C:\\\\VOKANDW\\\\A.EXE\",\"replaced\":false}\n"
             "{\"file\":\"C:\\\\VOKANDW\\\\A.EXE\",\"kind\":\"installed\",\"size\":3,"
             "\"modified\":5,\"replaced\":false,\"xxh128\":\"0123456789abcdef0123456789abcdef\"}\n"
             "{\"intent\":\"file\",\"path\":\"C:\\\\VOKANDW\\\\B.HLP\",\"replaced\":true}\n"
             "{\"intent\":\"group\",\"group\":\"VokandWIN\",\"groupFile\":\"VokandW.GRP\"}\n");
    Manifest m;
    QString error;
    ASSERT_TRUE(manifest::ReadManifest(file, m, &error)) << error.toStdString();
    EXPECT_EQ(m.version, 2);
    // Drives come from two places and end in one map: C from the header's object, D from a line of
    // its own.
    EXPECT_EQ(m.drives.value('C'), "/p/drive_c");
    EXPECT_EQ(m.drives.value('D'), "/media/d");
    EXPECT_EQ(m.roots, QStringList({"C:\\VOKANDW", "D:\\KD"}));
    EXPECT_EQ(m.settingsFiles, QStringList{"C:\\windows\\VokandW.ini"});
    // Only an intent line names this folder, with no folder line after it, and it still counts: a
    // run killed between the two may have made it.
    EXPECT_EQ(m.folders, QStringList{"C:\\VOKANDW"});
    // Three lines give two records: the intent and the file line for A.EXE share one path and
    // merge, while B.HLP has an intent alone.
    ASSERT_EQ(m.files.size(), 2u);
    EXPECT_TRUE(m.files[0].confirmed);
    EXPECT_EQ(m.files[0].xxh128, "0123456789abcdef0123456789abcdef");
    // No file line followed the intent, so the record stays unconfirmed and keeps the replaced
    // flag that its intent gave.
    EXPECT_FALSE(m.files[1].confirmed);
    EXPECT_TRUE(m.files[1].replaced);
    // Like the folder, the group is known from its intent line alone.
    ASSERT_EQ(m.groups.size(), 1u);
    EXPECT_TRUE(m.badLines.empty());
}

// A damaged line in the middle is named with its number; a last line without
// its line feed is the one a kill cut short, left out without a word.
TEST(ManifestRead, DamagedLinesAreNamedByNumber) {
    QTemporaryDir dir;
    const QString file =
        Write(dir, "{\"manifest\":1,\"programDir\":\"C:\\\\X\"}\n"
                   "{\"folder\":\"C:\\\\X\"}\n"
                   "{\"file\":\"C:\\\\X\\\\A\",\"kind\":\"installed\",\"si\n"
                   "garbage\n"
                   "{\"unknown\":1}\n"
                   "{\"file\":42,\"size\":1,\"modified\":1}\n"
                   "{\"file\":\"C:\\\\X\\\\B\",\"kind\":\"installed\",\"size\":1,\"modified\":1}\n"
                   "{\"file\":\"C:\\\\X\\\\C\",\"kind\":\"insta");
    Manifest m;
    // Bad lines do not fail the read: it returns true and reports them in badLines. The error
    // pointer may be left out.
    ASSERT_TRUE(manifest::ReadManifest(file, m));
    std::vector<int> numbers;
    for (const auto& [number, text] : m.badLines)
        numbers.push_back(number);
    EXPECT_EQ(numbers, (std::vector<int>{3, 4, 5, 6}));
    ASSERT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.files[0].path, "C:\\X\\B");
}

TEST(ManifestRead, WhatIsNoManifestIsRefusedAtOnce) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        // Makes the file at the given path. An ASSERT failing in here leaves only the lambda, so
        // the loop still goes on to the read.
        std::function<void(const QString&)> make;
        const char* said;
    } cases[] = {
        {"newer",
         [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             f.write("{\"manifest\":3,\"programDir\":\"C:\\\\X\"}\n");
         },
         "newer format (version 3)"},
        {"garbage header",
         [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             // The second line would be a good header; only the first line may be one.
             f.write("not json\n{\"manifest\":1,\"programDir\":\"C:\\\\X\"}\n");
         },
         "no manifest header"},
        {"fifo", [](const QString& p) { ASSERT_EQ(mkfifo(QFile::encodeName(p), 0600), 0); },
         "no regular file"},
        {"link",
         [&](const QString& p) {
             // The link's target is a valid manifest, so the refusal can come only from the link
             // itself.
             QFile f(dir.path() + "/real.jsonl");
             f.open(QIODevice::WriteOnly);
             f.write("{\"manifest\":1,\"programDir\":\"C:\\\\X\"}\n");
             f.close();
             ASSERT_TRUE(QFile::link(f.fileName(), p));
         },
         "symbolic link"},
        {"huge",
         [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             f.write("{\"manifest\":1,\"programDir\":\"C:\\\\X\"}\n");
             // The header stays valid and the rest reads as zeros, so size alone must cause the
             // refusal. The length has to stay above the reader's limit, or this case would test
             // something else.
             f.resize(300LL * 1024 * 1024); // sparse
         },
         "larger than any manifest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/" + c.name + ".jsonl";
        c.make(path);
        Manifest m;
        QString error;
        QElapsedTimer timer;
        timer.start();
        // With a FIFO, a plain blocking open for reading would wait for a writer that never comes,
        // so the kind of file has to be found out without such an open.
        EXPECT_FALSE(manifest::ReadManifest(path, m, &error));
        EXPECT_TRUE(error.contains(c.said)) << error.toStdString();
    }
}

// The members of a file line as written: plain ASCII, escaped quotes and
// backslashes, UTF-8, escapes left to Qt's parser, whole numbers of every size;
// a text that is no UTF-8 makes the line a damaged one.
TEST(ManifestRead, TextsAndNumbersReadAsWritten) {
    struct Case {
        const char* name;
        QByteArray line;
        QString path;
        qint64 size;
        qint64 modified;
        FileRecord::Kind kind;
    } cases[] = {
        {"ascii", R"({"file":"C:\\X\\A.TXT","kind":"installed","size":3,"modified":5})",
         "C:\\X\\A.TXT", 3, 5, FileRecord::Kind::Installed},
        {"quote", R"({"file":"C:\\X\\a\"b","kind":"settings","size":0,"modified":-5})",
         "C:\\X\\a\"b", 0, -5, FileRecord::Kind::Settings},
        {"utf-8",
         "{\"file\":\"C:\\\\X\\\\\xc3\x9c.TXT\",\"kind\":\"update-list\",\"size\":1,"
         "\"modified\":1}",
         QString::fromUtf8("C:\\X\\\xc3\x9c.TXT"), 1, 1, FileRecord::Kind::UpdateList},
        {"u-escape", R"({"file":"C:\\X\\\u00dc.TXT","kind":"update-list","size":2,"modified":2})",
         QString::fromUtf8("C:\\X\\\xc3\x9c.TXT"), 2, 2, FileRecord::Kind::UpdateList},
        {"long numbers",
         R"({"file":"C:\\X\\L","kind":"other","size":123456789012345678,"modified":-1234567890123456789})",
         "C:\\X\\L", 123456789012345678LL, -1234567890123456789LL, FileRecord::Kind::Installed},
        {"spaces", R"( { "file" : "C:\\X\\S" , "kind":"installed", "size" : 7 , "modified":8 } )",
         "C:\\X\\S", 7, 8, FileRecord::Kind::Installed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The folder line after the record shows that reading goes on at the right place once the
        // file line has been taken apart.
        const QString file = Write(dir, "{\"manifest\":2,\"programDir\":\"C:\\\\X\"}\n" + c.line +
                                            "\n{\"folder\":\"C:\\\\X\"}\n");
        Manifest m;
        ASSERT_TRUE(manifest::ReadManifest(file, m));
        EXPECT_TRUE(m.badLines.empty());
        ASSERT_EQ(m.files.size(), 1u);
        EXPECT_EQ(m.files[0].path, c.path);
        EXPECT_EQ(m.files[0].size, c.size);
        EXPECT_EQ(m.files[0].modified, c.modified);
        EXPECT_EQ(m.files[0].kind, c.kind);
        EXPECT_EQ(m.folders, QStringList{"C:\\X"});
    }
    QTemporaryDir dir;
    const QString file = Write(dir, "{\"manifest\":2,\"programDir\":\"C:\\\\X\"}\n"
                                    "{\"file\":\"C:\\\\X\\\\\xff.TXT\",\"size\":1,\"modified\":1}\n"
                                    "{\"file\":\"C:\\\\X\\\\B\",\"size\":1,\"modified\":1}\n");
    Manifest m;
    ASSERT_TRUE(manifest::ReadManifest(file, m));
    ASSERT_EQ(m.badLines.size(), 1u);
    EXPECT_EQ(m.badLines[0].first, 2);
    ASSERT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.files[0].path, "C:\\X\\B");
}

// A gone line takes its file out; the records after it are still found, and a
// later line of any path still takes the place of its earlier one.
TEST(ManifestRead, AGoneLineLeavesTheOtherRecordsFindable) {
    QTemporaryDir dir;
    // The size marks which line a record came from: 3 is C's first line, 30 its later one.
    auto line = [](const char* name, int size) {
        return QByteArray("{\"file\":\"C:\\\\X\\\\") + name +
               "\",\"kind\":\"installed\",\"size\":" + QByteArray::number(size) +
               ",\"modified\":1}\n";
    };
    // Traced through: A, B, C, D; gone b, in lower case, leaves A, C, D; C and D take their new
    // sizes in place, while B comes back at the end; gone A leaves C 30, D 40, B 20. The gone line
    // for NONE matches nothing and is no bad line.
    const QString file =
        Write(dir, "{\"manifest\":2,\"programDir\":\"C:\\\\X\"}\n" + line("A", 1) + line("B", 2) +
                       line("C", 3) + line("D", 4) + "{\"gone\":\"c:\\\\x\\\\b\"}\n" +
                       line("C", 30) + line("B", 20) + line("D", 40) +
                       "{\"gone\":\"C:\\\\X\\\\A\"}\n{\"gone\":\"C:\\\\X\\\\NONE\"}\n");
    Manifest m;
    ASSERT_TRUE(manifest::ReadManifest(file, m));
    EXPECT_TRUE(m.badLines.empty());
    std::vector<std::pair<QString, qint64>> files;
    for (const FileRecord& f : m.files)
        files.emplace_back(f.path, f.size);
    EXPECT_EQ(files, (std::vector<std::pair<QString, qint64>>{
                         {"C:\\X\\C", 30}, {"C:\\X\\D", 40}, {"C:\\X\\B", 20}}));
    // Removing A and B moves the later records forward, so a lookup that kept old positions would
    // give the wrong record or none. Lower-case paths check that case is ignored as well.
    for (const auto& [path, size] : files) {
        const FileRecord* found = m.FindFile(path.toLower());
        ASSERT_TRUE(found) << path.toStdString();
        EXPECT_EQ(found->size, size);
    }
    EXPECT_FALSE(m.FindFile("C:\\X\\A"));
}

} // namespace
