// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs met by new users: names the code page lacks, a program directory
// at a drive root, the installer's own folder with a trailing backslash, a
// read-only medium, and the spelling of paths in the install log.
#include "platform/dos/Dos.h"
#include "platform/unzip/ZipBuilder.h"
#include "support/InstallRun.h"
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

void PutZip(TestPlatform& p, QChar drive, const QString& relative,
            const std::vector<std::pair<std::string, QByteArray>>& members) {
    // put() is used here for the host path it returns; the empty file it makes is then overwritten
    // with the archive.
    const QString host = p.put(drive, relative, "");
    std::vector<ZipMember> zip;
    for (const auto& [name, data] : members)
        zip.push_back(ZipMember{name, data});
    WriteZip(host, zip);
}

// The bytes of every line of a text file, CR LF taken off.
QList<QByteArray> LinesOf(const QByteArray& content) {
    // Splitting "a\r\nb\r\n" leaves an empty piece after the last newline. Only that one is
    // removed, so real blank lines still count and the result is "a", "b"; empty content gives an
    // empty list.
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// The cast matters where char is signed: the byte 0xC6, expected in the windows-1251 case, would
// otherwise be negative and count as below 0x20.
bool HasControlByte(const QByteArray& line) {
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            return true;
    return false;
}

// Takes the write bits from the files and folders below the given folder, but not from the folder
// itself. Call it after the last file is put there, since a read-only folder takes no new entries.
void MakeReadOnlyTree(const QString& folder) {
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // A fatal assertion is possible here because the function returns void; it leaves this
        // helper only, not the test that called it.
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
        ::chmod(path.toLocal8Bit().constData(), st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    }
}

// Paths of the logged file events with this operation, in log order and with repeats kept.
QStringList LoggedPaths(const InstallRun& run, const QString& op) {
    QStringList paths;
    for (const QJsonObject& e : run.Events("file"))
        if (e["op"].toString() == op)
            paths << e["path"].toString();
    return paths;
}

TEST(FaultRuns, CharactersTheCodePageLacksBecomeItsDefaultCharacter) {
    struct Case {
        const char* codePage;
        QString medium;      // a file on the medium
        QString destination; // the program directory typed
        QByteArray recorded; // the name in UDListLast.txt
        QByteArray listed;   // the name in UDList.txt
        QByteArray iniPath;  // line 4 of the INI file, after "dBASE IV="
    };
    const QString omega = QString(QChar(0x03A9)) + "mega.txt";
    const QString zhe = QString(QChar(0x0416)) + "mega.txt";
    // This character lies outside the 16-bit range and takes two units in a QString, yet the cases
    // below expect a single "?" for it, not two.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80") + "mega.txt";
    const Case cases[] = {
        {"windows-1252", omega, "C:\\VOK", "?mega.txt", "?MEGA.TXT", "C:\\VOK\\xbs110.DLL"},
        {"windows-1252", smile, "C:\\VOK", "?mega.txt", "?MEGA.TXT", "C:\\VOK\\xbs110.DLL"},
        {"windows-1251", zhe, "C:\\VOK", "\xC6mega.txt", "\xC6MEGA.TXT", "C:\\VOK\\xbs110.DLL"},
        {"windows-1251", omega, "C:\\VOK" + QString(QChar(0x00DC)), "?mega.txt", "?MEGA.TXT",
         "C:\\VOK?\\xbs110.DLL"}, // the path dialog takes the letter, the code page lacks it
        {"Shift_JIS", smile, "C:\\VOK", "?mega.txt", "?MEGA.TXT", "C:\\VOK\\xbs110.DLL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + c.medium.toStdString());
        InstallRun run("D:\\ " + c.destination);
        // Set before the run, so that names are converted with this case's code page when the
        // lists and the INI file are written.
        run.p->dos.SetCodePage(c.codePage);
        run.p->put('D', c.medium, "m");
        run.p->put('D', "README.TXT", "r");
        ASSERT_EQ(run.Run("path Continue\n"), frontend::ExitNormal)
            << run.lastUnanswered.toStdString();
        // Asking for the host path avoids assuming how the folder is spelled on disk, which
        // matters for the case whose directory has a letter the code page lacks.
        const QString dest = run.p->dos.HostPath(c.destination);
        const QString relative = QDir(run.p->hostOf('C')).relativeFilePath(dest);
        const auto record = LinesOf(run.p->read('C', relative + "/UDListLast.txt"));
        const auto list = LinesOf(run.p->read('C', relative + "/UDList.txt"));
        ASSERT_GE(record.size(), 8);
        // Two heading lines and three lines (name, date, dash) for each of the medium's two files
        // make 2 + 2 * 3 = 8.
        ASSERT_GE(list.size(), 8);
        EXPECT_TRUE(record.contains(c.recorded)) << record.join('|').toStdString();
        EXPECT_TRUE(list.contains(c.listed)) << list.join('|').toStdString();
        const auto ini = LinesOf(run.p->read('C', "WINDOWS/VokandW.ini"));
        ASSERT_EQ(ini.size(), 8);
        EXPECT_EQ(ini[3], "dBASE IV=" + c.iniPath);
        // A character that cannot be converted must not end up as a control byte in any of these
        // five files, such as 0x1A, which some converters put in its place. LinesOf has already
        // removed the line ends, so they do not trip the check.
        for (const QString& file :
             {relative + "/UDListLast.txt", relative + "/UDList.txt", relative + "/VOKHRDW.DAT",
              relative + "/VOKHRDW2.DAT", QString("WINDOWS/VokandW.ini")})
            for (const QByteArray& line : LinesOf(run.p->read('C', file)))
                EXPECT_FALSE(HasControlByte(line))
                    << file.toStdString() << ": " << line.toHex().toStdString();
    }
}

// The program directory is the root of E:, a path that already ends in a backslash, so joining a
// file name to it must neither double the backslash nor lose it.
TEST(FaultRuns, PrinterSettingsFilesLandInARootProgramDirectory) {
    InstallRun run("D:\\ E:\\");
    QDir(run.p->root.path()).mkpath("e");
    // E: is a folder inside the platform's temporary root, made and mapped before the run because
    // the command line names it as the target.
    run.p->dos.MapDrive('E', run.p->root.path() + "/e");
    run.SetFreeBytes('E', 4096000000.0);
    run.p->put('D', "VOKANDW.EXE", "program");
    run.p->put('D', "SUB/PARTS.DAT", "parts");
    ASSERT_EQ(run.Run("path first \"E:\\\" second \"E:\\KD\" Continue\n"), frontend::ExitNormal)
        << run.lastUnanswered.toStdString();
    EXPECT_EQ(run.p->read('E', "SUB/PARTS.DAT"), "parts");
    for (const char* name : {"VOKHRDW.DAT", "VOKHRDW2.DAT"}) {
        EXPECT_TRUE(run.p->exists('E', name)) << name;
        EXPECT_FALSE(run.p->exists('E', QString("SUB/") + name)) << name;
        EXPECT_TRUE(LoggedPaths(run, "write").contains(QString("E:\\") + name)) << name;
        EXPECT_EQ(LinesOf(run.p->read('E', name)).mid(0, 3),
                  QList<QByteArray>({"E:", "E:\\KD", "E:\\DATA"}))
            << name;
    }
    // The current directory of E: must be the root after the run, although a file was copied into
    // SUB.
    EXPECT_EQ(run.p->dos.CurDir('E'), "E:\\");
}

TEST(FaultRuns, SourcePathBoxShowsTheFolderAsTheRuntimeGivesIt) {
    struct Case {
        const char* programDir;
        const char* shown;
    };
    for (const Case& c : {Case{"D:\\SETUP\\", "D:\\SETUP"}, Case{"D:\\SETUP", "D:\\SETUP"},
                          Case{"D:\\", "D:\\"}, Case{"D:\\SETUP\\\\", "D:\\SETUP"}}) {
        // With an empty command line the source is the program directory passed as the second
        // argument.
        InstallRun run(QString(), c.programDir);
        run.p->put('D', "SETUP/README.TXT", "r");
        // A file in the root as well as in SETUP gives each case something to install from its own
        // source folder.
        run.p->put('D', "README.TXT", "r");
        ASSERT_EQ(run.Run("box OK title \"Source Path\"\n"
                          "path first \"C:\\VOK\" second \"C:\\VOK\" Continue\n"),
                  frontend::ExitNormal)
            << c.programDir << " " << run.lastUnanswered.toStdString();
        const auto boxes = run.Events("box");
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0]["text"].toString(), QString("Source path:  ") + c.shown) << c.programDir;
        EXPECT_EQ(run.p->s().SourcePath,
                  QString(c.shown).endsWith('\\') ? QString(c.shown) : QString(c.shown) + "\\");
        EXPECT_EQ(run.p->read('C', "VOK/README.TXT"), "r") << c.programDir;
    }
}

TEST(FaultRuns, ReadOnlyMediumLeavesNoArchiveCopiesBehind) {
    InstallRun first("D:\\ C:\\VOK");
    // The second run works on the first one's folders, so the first must outlive it; being
    // declared earlier, it is destroyed later.
    TestPlatform& drives = *first.p;
    drives.put('D', "VOKANDW.EXE", "program");
    drives.put('D', "DATA/PARTS.DAT", "parts");
    PutZip(drives, 'D', "B-HELP.ZIP", {{"HELP/INDEX.TXT", "index"}, {"MANUAL.TXT", "manual"}});
    PutZip(drives, 'D', "C-XXX.CHC", {{"DEFRIG.DAT", "defrig"}});
    // Done after all files and archives are on the medium, for the folders become read-only too.
    MakeReadOnlyTree(drives.hostOf('D'));
    InstallRun second("D:\\ C:\\VOK"); // over the first install, from the same medium
    for (QChar drive : {'C', 'D'})
        second.p->dos.MapDrive(drive, drives.hostOf(drive));
    // The second pass meets the read-only files the first one left in the target and must replace
    // them without asking.
    for (InstallRun* run : {&first, &second}) {
        SCOPED_TRACE(run == &first ? "first install" : "second install");
        ASSERT_EQ(run->Run("path first \"C:\\VOK\" second \"C:\\KD\" Continue\n"),
                  frontend::ExitNormal)
            << run->lastUnanswered.toStdString();
        // No box is expected in either pass, so each one found is reported with its text.
        for (const QJsonObject& box : run->Events("box"))
            ADD_FAILURE() << box["text"].toString().toStdString();
        EXPECT_FALSE(drives.exists('C', "VOK/B-HELP.ZIP"));
        EXPECT_FALSE(drives.exists('C', "KD/C-XXX.CHC"));
        EXPECT_EQ(drives.read('C', "VOK/HELP/INDEX.TXT"), "index");
        EXPECT_EQ(drives.read('C', "VOK/MANUAL.TXT"), "manual");
        EXPECT_EQ(drives.read('C', "KD/DEFRIG.DAT"), "defrig");
        // Every other copy keeps the medium's read-only attribute.
        EXPECT_EQ(drives.dos.GetAttr("C:\\VOK\\VOKANDW.EXE"), dos::ReadOnly | dos::Archive);
        EXPECT_EQ(drives.dos.GetAttr("C:\\VOK\\DATA\\PARTS.DAT"), dos::ReadOnly | dos::Archive);
        // An archive that was never copied would also be absent from the target. The logged
        // deletion shows that it was there and was removed after unpacking.
        const QStringList deleted = LoggedPaths(*run, "delete");
        EXPECT_TRUE(deleted.contains("C:\\VOK\\B-HELP.ZIP")) << deleted.join(' ').toStdString();
        EXPECT_TRUE(deleted.contains("C:\\KD\\C-XXX.CHC")) << deleted.join(' ').toStdString();
    }
}

TEST(FaultRuns, LogNamesFilesAsTheyAreOnDisk) {
    InstallRun run("D:\\ C:\\vok");
    // The target already exists as VOK while the command line says vok, and it holds names whose
    // case differs from the medium's.
    run.p->put('C', "VOK/DATA/old.dat", "old");
    run.p->put('C', "VOK/readme.txt", "old");
    run.p->put('D', "README.TXT", "new");
    run.p->put('D', "data/PARTS.DAT", "parts");
    run.p->put('D', "data/OLD.DAT", "new");
    // One member goes into the existing DATA folder, spelled differently in the archive; the other
    // needs a new folder.
    PutZip(*run.p, 'D', "B-HELP.ZIP", {{"data/X.DAT", "x"}, {"Help/INDEX.TXT", "index"}});
    ASSERT_EQ(run.Run("path Continue\n"), frontend::ExitNormal) << run.lastUnanswered.toStdString();
    EXPECT_EQ(run.p->read('C', "VOK/DATA/X.DAT"), "x");
    EXPECT_EQ(run.p->read('C', "VOK/readme.txt"), "new");
    const QStringList copied = LoggedPaths(run, "copy");
    // A name already on disk keeps its spelling: README.TXT is logged as readme.txt and
    // data/OLD.DAT as DATA\old.dat. New files such as PARTS.DAT take the medium's spelling.
    for (const char* path : {"C:\\VOK\\readme.txt", "C:\\VOK\\B-HELP.ZIP",
                             "C:\\VOK\\DATA\\PARTS.DAT", "C:\\VOK\\DATA\\old.dat"})
        EXPECT_TRUE(copied.contains(path)) << path << " in " << copied.join(' ').toStdString();
    const QStringList unpacked = LoggedPaths(run, "unpack");
    for (const char* path : {"C:\\VOK\\DATA\\X.DAT", "C:\\VOK\\Help\\INDEX.TXT"})
        EXPECT_TRUE(unpacked.contains(path)) << path << " in " << unpacked.join(' ').toStdString();
    // Help did not exist before, so it is created and logged with the spelling the archive gives
    // it.
    EXPECT_TRUE(LoggedPaths(run, "mkdir").contains("C:\\VOK\\Help"));
    EXPECT_TRUE(LoggedPaths(run, "delete").contains("C:\\VOK\\B-HELP.ZIP"));
    for (const char* path : {"C:\\VOK\\UDList.txt", "C:\\VOK\\VOKHRDW.DAT"})
        EXPECT_TRUE(LoggedPaths(run, "write").contains(path)) << path;
}

// A program or chassis data directory that is the medium's own folder: every
// archive there would be copied onto itself, unpacked and deleted. Each such
// copy goes through the copy-error step instead, and the medium keeps every
// file as it was, read-only attribute included.
TEST(FaultRuns, TheMediumsOwnFolderAsATargetNeverLosesAFile) {
    struct Case {
        const char* name;
        const char* commandLine;
        const char* paths;   // the path dialog's answer
        const char* archive; // on the medium, relative to D:
        // The same archive as a DOS path, in the form the log uses.
        const char* copiedOntoItself;
        const char* more; // further answers: the pass's own record met in the medium's folder
    };
    // The archive has to be of the kind unpacked into the directory under test: a .ZIP for the
    // program directory, a .CHC for the chassis data directory. In the first and third cases the
    // program directory is the source itself, so the UDListLast.txt written there is met as a file
    // to copy and brings a second box.
    const Case cases[] = {
        {"program directory D:\\", "D:\\ D:\\", "path first \"D:\\\" second \"C:\\KD\" Continue\n",
         "B-PROG.ZIP", "D:\\B-PROG.ZIP", "box OK text \"Error in copying file: UDListLast.txt\"\n"},
        {"chassis data directory D:\\", "D:\\ C:\\VOK",
         "path first \"C:\\VOK\" second \"D:\\\" Continue\n", "C-XXX.CHC", "D:\\C-XXX.CHC", ""},
        {"program directory D:\\KD from D:\\KD", "D:\\KD C:\\VOK",
         "path first \"D:\\KD\" second \"C:\\KD\" Continue\n", "KD/B-PROG.ZIP",
         "D:\\KD\\B-PROG.ZIP", "box OK text \"Error in copying file: UDListLast.txt\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallRun run(c.commandLine);
        // D: is a target here as well as the source, so it is given free space like any other
        // target drive.
        run.SetFreeBytes('D', 4096000000.0);
        PutZip(*run.p, 'D', c.archive, {{"MEMBER.TXT", "member"}});
        // Kept from before the run, to show afterwards that the archive is unchanged byte for
        // byte.
        const QByteArray archive = run.p->read('D', c.archive);
        ::chmod(run.p->hostOf('D').toLocal8Bit() + "/" + c.archive, 0444);
        const QString name = QFileInfo(c.archive).fileName();
        ASSERT_EQ(run.Run(QString(c.paths) + "box OK text \"Error in copying file: " + name +
                          "\"\n" + c.more),
                  frontend::ExitNormal)
            << run.lastUnanswered.toStdString();
        EXPECT_EQ(run.p->read('D', c.archive), archive);
        // Only the read-only bit is compared, so the file's other attributes do not matter.
        EXPECT_EQ(run.p->dos.GetAttr(c.copiedOntoItself) & dos::ReadOnly, dos::ReadOnly);
        EXPECT_FALSE(LoggedPaths(run, "delete").contains(c.copiedOntoItself));
        EXPECT_TRUE(LoggedPaths(run, "unpack").isEmpty())
            << LoggedPaths(run, "unpack").join(' ').toStdString();
        // Counts the copy events for the archive that carry this reason; a copy event without it
        // adds 0. A total of 1 means the copy was refused once and not tried again.
        int refused = 0;
        for (const QJsonObject& e : run.Events("file"))
            if (e["op"] == "copy" && e["path"] == c.copiedOntoItself)
                refused += e["reason"] == "the source and the target are the same file";
        EXPECT_EQ(refused, 1);
    }
}

// A medium made by copying an installed folder carries that folder's update
// list: it goes through the copy-error step, as its update record does, and
// the program folder's list keeps every stored record.
TEST(FaultRuns, AMediumsUpdateListNeverReplacesTheProgramFolders) {
    InstallRun run("D:\\ C:\\VOK");
    // Two heading lines followed by records of three lines each: a name, a date as yyyymmdd and a
    // dash. Both records must survive the install.
    const QByteArray stored = "last updates 01.01.2020 10:00\r\n-\r\nOLD.EXE\r\n20120101\r\n-\r\n"
                              "KEPT.DAT\r\n20130101\r\n-\r\n";
    run.p->put('C', "VOK/UDList.txt", stored);
    run.p->put('D', "UDList.txt",
               "last updates 02.02.2022 10:00\r\n-\r\nOTHER.EXE\r\n20220202\r\n-\r\n");
    run.p->put('D', "UDListLast.txt", "last updates 02.02.2022\r\n-\r\n");
    run.p->put('D', "README.TXT", "r");
    // Both the list and the record on the medium bring up the copy-error box, the list first; the
    // answers stand in that order.
    ASSERT_EQ(run.Run("path first \"C:\\VOK\" second \"C:\\KD\" Continue\n"
                      "box OK text \"Error in copying file: UDList.txt\"\n"
                      "box OK text \"Error in copying file: UDListLast.txt\"\n"),
              frontend::ExitNormal)
        << run.lastUnanswered.toStdString();
    const QList<QByteArray> list = LinesOf(run.p->read('C', "VOK/UDList.txt"));
    // The two stored records and the new one for README.TXT give 2 + 3 * 3 = 11 lines.
    ASSERT_EQ(list.size(), 11) << run.p->read('C', "VOK/UDList.txt").toStdString();
    // The heading is skipped because its time changes with each run. The date of README.TXT,
    // list[9], is compared with itself for the same reason, which leaves its value unchecked but
    // its place fixed.
    EXPECT_EQ(list.mid(2), QList<QByteArray>({"OLD.EXE", "20120101", "-", "KEPT.DAT", "20130101",
                                              "-", "README.TXT", list[9], "-"}));
    EXPECT_FALSE(list.contains("OTHER.EXE"));
}

} // namespace
