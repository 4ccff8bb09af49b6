// SPDX-License-Identifier: GPL-3.0-or-later
// The program INI file and the two printer-settings files, byte for byte.
#include "install/SettingsFiles.h"
#include "platform/dos/Dos.h"
#include "support/LoggedEvents.h"
#include "support/TestPlatform.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The tests run the two settings writers against a drive tree kept in host folders and read the
// resulting bytes back from there. The fixture opens an install log and names a Windows directory;
// each test then sets the paths in the setup state that its writer needs. Tests that write printer
// settings first make the destination the current folder. Failures differ by writer:
// WriteProgramIni leaves only an error event in the log, while WritePrinterSettings also raises a
// DosError.
std::vector<QJsonObject> FileEvents(const QString& logFile) {
    return LoggedEvents(logFile, "file");
}

// Lines in windows-1252, each ended by CR LF.
QByteArray Ansi(const QStringList& lines) {
    // Each character becomes one byte here, so Ö is expected as the single byte D6 and not as the
    // two bytes of UTF-8.
    QStringEncoder encoder("windows-1252");
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += QByteArray(encoder(line)) + "\r\n";
    return bytes;
}

// Builds the twenty lines that both printer files share. Only the eleventh line sets them apart:
// "60" in VOKHRDW.DAT and "10" in VOKHRDW2.DAT.
QStringList PrinterLines(const QString& line1, const QString& line2, const QString& line3,
                         const QString& line11) {
    return {line1,  line2, line3, "-",  "Arial", "9",  "-", "-", "-", "Arial",
            line11, "-",   "-",   "50", "Arial", "11", "3", "5", "-", "-"};
}

class SettingsFilesTest : public ::testing::Test {
  protected:
    SettingsFilesTest() : logFile(tp.root.path() + "/install.log") {
        tp.log.Open(logFile);
        // The host folder is in lower case while WindowsDir is in upper case, so these tests also
        // depend on names being matched without regard to case.
        QDir().mkpath(tp.hostOf('C') + "/windows");
        tp.s().WindowsDir = "C:\\WINDOWS\\";
        tp.answers.UseResponses({}); // neither writer shows a message
    }
    // Must stay declared before logFile, whose initialiser reads tp.root; members are built in the
    // order of declaration.
    TestPlatform tp;
    QString logFile;
};

// One pair of input paths with the lines expected from it. For the root "D:\" line1 is "D:" and
// line3 is "D:\DATA": the closing backslash is dropped in the one and not doubled in the other.
struct ProgramCase {
    QString destPath, chassisDataPath;
    QString iniLine4;
    QString line1, line2, line3;
    QString hostDir; // where DestPath lies, below its drive
};

TEST_F(SettingsFilesTest, ContentForEachProgramDirectory) {
    const ProgramCase cases[] = {
        {"C:\\VOKANDW\\", "C:\\KD\\", "dBASE IV=C:\\VOKANDW\\xbs110.DLL", "C:\\VOKANDW", "C:\\KD",
         "C:\\VOKANDW\\DATA", "VOKANDW"},
        {"D:\\", "D:\\KD\\", "dBASE IV=D:\\xbs110.DLL", "D:", "D:\\KD", "D:\\DATA", ""},
        {"C:\\PRÖG\\", "D:\\DATEN\\ÄÜ\\", "dBASE IV=C:\\PRÖG\\xbs110.DLL", "C:\\PRÖG",
         "D:\\DATEN\\ÄÜ", "C:\\PRÖG\\DATA", "PRÖG"},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.destPath.toStdString());
        tp.s().DestPath = c.destPath;
        tp.s().ChassisDataPath = c.chassisDataPath;
        const QChar drive = c.destPath[0];
        // The folder has to exist on the host before ChDir can enter it.
        QDir().mkpath(tp.hostOf(drive) + "/" + c.hostDir);
        tp.dos.ChDrive(c.destPath);
        // The closing backslash is cut off except for a root: "C:\VOKANDW\" becomes "C:\VOKANDW",
        // but "D:\" has just three characters and is passed whole, since "D:" would not name the
        // root.
        tp.dos.ChDir(c.destPath.size() > 3 ? c.destPath.chopped(1) : c.destPath);

        WriteProgramIni(tp.s());
        WritePrinterSettings(tp.s());

        // The last empty string stands for a blank line, so the file must end with "Deleted=On"
        // and two CR LF pairs.
        EXPECT_EQ(tp.read('C', "windows/VokandW.ini"),
                  Ansi({"VokandWIN", "", "[Installable ISAMs]", c.iniLine4, "", "[dBase ISAM]",
                        "Deleted=On", ""}));
        // An empty hostDir means the drive's root, where a slash in front of the file name would
        // be wrong.
        const QString dir = c.hostDir.isEmpty() ? QString() : c.hostDir + "/";
        EXPECT_EQ(tp.read(drive, dir + "VOKHRDW.DAT"),
                  Ansi(PrinterLines(c.line1, c.line2, c.line3, "60")));
        EXPECT_EQ(tp.read(drive, dir + "VOKHRDW2.DAT"),
                  Ansi(PrinterLines(c.line1, c.line2, c.line3, "10")));
    }
}

TEST_F(SettingsFilesTest, NonAsciiNamesAreWrittenInTheCodePage) {
    tp.s().DestPath = "C:\\PRÖG\\";
    tp.s().ChassisDataPath = "C:\\KD\\";
    // Putting any file there brings the folder into being, so that ChDir below can enter it.
    tp.put('C', "PRÖG/X");
    tp.dos.ChDir("C:\\PRÖG");
    WriteProgramIni(tp.s());
    WritePrinterSettings(tp.s());
    const QByteArray line1 = tp.read('C', "PRÖG/VOKHRDW.DAT").split('\r').front();
    EXPECT_EQ(line1, QByteArray("C:\\PR\xd6G"));
    EXPECT_TRUE(
        tp.read('C', "windows/VokandW.ini").contains("dBASE IV=C:\\PR\xd6G\\xbs110.DLL\r\n"));
}

TEST_F(SettingsFilesTest, ExistingFilesAreReplaced) {
    tp.s().DestPath = "C:\\VOKANDW\\";
    tp.s().ChassisDataPath = "C:\\KD\\";
    // Far longer than the new contents, so that a writer that overwrote the start without cutting
    // off the rest would leave a tail of z and fail the comparison of VOKHRDW.DAT.
    const QByteArray longer(4000, 'z');
    tp.put('C', "windows/VokandW.ini", longer);
    tp.put('C', "VOKANDW/VOKHRDW.DAT", longer);
    tp.put('C', "VOKANDW/VOKHRDW2.DAT", longer);
    tp.dos.ChDir("C:\\VOKANDW");
    WriteProgramIni(tp.s());
    WritePrinterSettings(tp.s());
    EXPECT_TRUE(tp.read('C', "windows/VokandW.ini").startsWith("VokandWIN\r\n\r\n"));
    EXPECT_EQ(tp.read('C', "VOKANDW/VOKHRDW.DAT"),
              Ansi(PrinterLines("C:\\VOKANDW", "C:\\KD", "C:\\VOKANDW\\DATA", "60")));
    EXPECT_EQ(tp.read('C', "VOKANDW/VOKHRDW2.DAT").size(),
              Ansi(PrinterLines("C:\\VOKANDW", "C:\\KD", "C:\\VOKANDW\\DATA", "10")).size());
}

// Makes a folder read-only for the test's lifetime: permission bits for a
// normal user, a read-only mount over it for root (whom the bits do not stop).
class ReadOnlyFolder {
  public:
    // Sets at most one of the two flags, and only if the call succeeded, so the destructor undoes
    // just what was really done. The mount hides what the folder held until it is taken away
    // again.
    explicit ReadOnlyFolder(const QString& folder) : path_(folder.toLocal8Bit()) {
        if (geteuid() == 0)
            mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        else
            changed_ = ::chmod(path_.constData(), 0555) == 0;
    }
    ~ReadOnlyFolder() {
        // MNT_DETACH takes the mount out of the tree at once, even if something still has it open.
        if (mounted_)
            ::umount2(path_.constData(), MNT_DETACH);
        if (changed_)
            ::chmod(path_.constData(), 0755);
    }
    // False when neither way worked; the caller then skips, because the write would succeed and
    // the test would prove nothing.
    bool ok() const { return mounted_ || changed_; }

  private:
    QByteArray path_;
    bool mounted_ = false;
    bool changed_ = false;
};

TEST_F(SettingsFilesTest, AReadOnlyWindowsDirectoryGivesNoFileAndNoMessage) {
    tp.s().DestPath = "C:\\VOKANDW\\";
    // A local object, so the folder is writable again before the fixture's platform is destroyed.
    ReadOnlyFolder windows(tp.hostOf('C') + "/windows");
    if (!windows.ok())
        GTEST_SKIP() << "the folder cannot be made read-only here";
    WriteProgramIni(tp.s());
    EXPECT_FALSE(tp.exists('C', "windows/VokandW.ini"));
    const auto events = FileEvents(logFile);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["op"].toString(), "write");
    // The folder as it is on disk, not as the upper-cased Windows directory names it.
    EXPECT_EQ(events[0]["path"].toString(), "C:\\windows\\VokandW.ini");
    // Only checked for not being zero: a refused permission and a read-only mount are different
    // system errors, and which one occurs depends on the user running the test.
    EXPECT_NE(events[0]["error"].toInt(), 0);
}

TEST_F(SettingsFilesTest, AReadOnlyIniFileStaysAsItWas) {
    tp.s().DestPath = "C:\\VOKANDW\\";
    tp.put('C', "windows/VokandW.ini", "old");
    // The file must exist before its attribute can be set, hence put comes first.
    tp.dos.SetAttr("C:\\WINDOWS\\VokandW.ini", dos::ReadOnly);
    WriteProgramIni(tp.s());
    EXPECT_EQ(tp.read('C', "windows/VokandW.ini"), "old");
    const auto events = FileEvents(logFile);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["error"].toInt(), dos::PathFileAccessError);
}

TEST_F(SettingsFilesTest, AMissingWindowsDirectoryIsIgnoredToo) {
    // No such folder is made on the host. An error raised by WriteProgramIni would end this test
    // as a failure, so reaching the log check shows that it was swallowed.
    tp.s().WindowsDir = "C:\\NOWIN\\";
    WriteProgramIni(tp.s());
    const auto events = FileEvents(logFile);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["error"].toInt(), dos::PathNotFound);
}

TEST_F(SettingsFilesTest, APrinterFileThatCannotBeCreatedRaises) {
    tp.s().DestPath = "C:\\VOKANDW\\";
    // Without a content argument put writes "x", which is what the check after the failed write
    // looks for.
    tp.put('C', "VOKANDW/VOKHRDW.DAT");
    tp.dos.ChDir("C:\\VOKANDW");
    // The bare name is resolved against the folder entered on the line before, so the two steps
    // cannot be swapped.
    tp.dos.SetAttr("VOKHRDW.DAT", dos::ReadOnly);
    try {
        WritePrinterSettings(tp.s());
        FAIL() << "no error raised";
    } catch (const dos::DosError& e) {
        EXPECT_EQ(e.number(), dos::PathFileAccessError);
    }
    EXPECT_EQ(tp.read('C', "VOKANDW/VOKHRDW.DAT"), "x");
    // The error on the first file ends the writer before the second is begun, which is also why
    // the log holds a single event.
    EXPECT_FALSE(tp.exists('C', "VOKANDW/VOKHRDW2.DAT"));
    const auto events = FileEvents(logFile);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["path"].toString(), "C:\\VOKANDW\\VOKHRDW.DAT");
    EXPECT_EQ(events[0]["error"].toInt(), dos::PathFileAccessError);
}

} // namespace
