// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/image/CueImage.h"
#include "CdFixtures.h"
#include "platform/image/CdImages.h"
#include "platform/image/Volume.h"
#include <gtest/gtest.h>

using namespace image;
using namespace cdfixtures;

namespace {

struct RawImages {
    QTemporaryDir dir;
    QString tree, iso, cue, bin;
    RawImages() {
        tree = dir.path() + "/tree";
        MakeTree(tree);
        // -J adds the Joliet names, without which "Long Name File.txt" could not be found under
        // that name. -hidden marks hidden.dat, so that the comparison of attributes has a file
        // that differs.
        iso = MakeIso(dir.path(), tree, "cd.iso", {"-J", "-hidden", "hidden.dat"});
        cue = WriteBinCue(iso, dir.path(), "cd");
        bin = dir.path() + "/cd.bin";
    }
};

// Built at the first call and shared by the tests after it, since making the images runs an
// outside tool. Treat the files as read-only: a test that needs a damaged or renamed image writes
// a copy into a folder of its own.
RawImages& Shared() {
    static RawImages images;
    return images;
}

// Reads a file to its end. The marker texts keep a failure apart from an empty file, whose right
// result is no bytes. The buffer's 5000 bytes are no multiple of 2048, so reads begin and end in
// the middle of sectors.
QByteArray ReadFile(Volume& volume, const QString& path, QString* error) {
    auto reader = volume.Open(path, error);
    if (!reader)
        return "<none>";
    QByteArray bytes;
    char buffer[5000];
    for (qint64 got; (got = reader->Read(buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            *error = reader->Error();
            return "<failed>";
        }
        bytes.append(buffer, got);
    }
    return bytes;
}

TEST(CueImage, EdcIsCdRomsCrc) {
    const QByteArray bytes = Pattern(9, 2064 + 7);
    // Lengths just around 8 catch a fault in handling whole groups and leftovers; 2064 is what a
    // raw sector's EDC covers, 16 bytes of header and 2048 of data, and 2071 takes in the whole
    // pattern.
    for (qint64 length : {0, 1, 7, 8, 9, 2064, 2071})
        EXPECT_EQ(CdEdc(bytes.constData(), length), BitwiseEdc(bytes.constData(), length))
            << length;
}

TEST(CueImage, TheCueSheetAndTheBareBinHoldWhatTheIsoHolds) {
    QString error;
    auto iso = OpenIsoImage(Shared().iso, OpenOptions(), &error);
    ASSERT_TRUE(iso) << error.toStdString();
    for (const QString& image : {Shared().cue, Shared().bin}) {
        auto raw = OpenCueImage(image, OpenOptions(), &error);
        ASSERT_TRUE(raw) << error.toStdString();
        EXPECT_EQ(raw->Kind(), "ISO 9660 (Joliet) in raw Mode 1 sectors");
        EXPECT_EQ(raw->Label(), "VOKCD");
        // MakeTree numbers its patterns from 1 in the order of TreeFiles, so counting along here
        // gives each file's expected bytes. Skipping a file in this loop would shift the seeds of
        // those after it.
        int seed = 0;
        for (const TreeFile& file : TreeFiles()) {
            const QString path = QString::fromUtf8(file.path);
            Entry fromIso, fromRaw;
            ASSERT_TRUE(iso->Find(path, fromIso));
            ASSERT_TRUE(raw->Find(path, fromRaw)) << path.toStdString();
            EXPECT_EQ(fromRaw.name, fromIso.name);
            EXPECT_EQ(fromRaw.attributes, fromIso.attributes);
            EXPECT_EQ(fromRaw.size, fromIso.size);
            EXPECT_EQ(fromRaw.modified, fromIso.modified);
            EXPECT_EQ(ReadFile(*raw, path, &error), Pattern(++seed, file.size))
                << error.toStdString();
        }
    }
}

TEST(CueImage, ProbesTellTheKindByContent) {
    // The probes get only the image's first kCdProbeBytes.
    const QByteArray bin = ReadAll(Shared().bin).left(kCdProbeBytes);
    const QByteArray cue = ReadAll(Shared().cue);
    EXPECT_TRUE(LooksLikeRawCd(bin));
    EXPECT_FALSE(LooksLikeIso(bin));
    EXPECT_TRUE(LooksLikeCueSheet(cue));
    EXPECT_TRUE(LooksLikeCueSheet("REM made by hand\nFILE cd.bin BINARY\nTRACK 1 MODE1/2352\n"));
    // FILE and TRACK lines are not enough: a first line that is no cue command rules the text out.
    EXPECT_FALSE(LooksLikeCueSheet("Hello\nFILE x\nTRACK y\n"));
    EXPECT_FALSE(LooksLikeCueSheet(bin));
    EXPECT_FALSE(LooksLikeRawCd(cue));
}

// A byte flipped in one file's data: that file fails with its sector named,
// and the others still read.
TEST(CueImage, AFlippedByteIsANamedErrorOfTheFileThatReadsIt) {
    QString error;
    auto iso = OpenIsoImage(Shared().iso, OpenOptions(), &error);
    Entry victim;
    ASSERT_TRUE(iso->Find("Long Name File.txt", victim));
    // The victim's extent, from the primary tree's record of it (LONG_NAM.TXT).
    const QByteArray isoBytes = ReadAll(Shared().iso);
    const qint64 name = isoBytes.indexOf("LONG_NAM.TXT;1");
    // Guards the subtractions below, and also catches the -1 of a name that was not found.
    ASSERT_GT(name, 33);
    // In an ISO 9660 directory record the name starts at byte 33 and the extent's sector number at
    // byte 2, low byte first, hence name - 31. Three of its four bytes are enough for an image
    // this small.
    const qint64 lba = uchar(isoBytes[name - 31]) | uchar(isoBytes[name - 30]) << 8 |
                       uchar(isoBytes[name - 29]) << 16;
    // Offsets within a 2352-byte raw sector: the data starts at 16, the address at 12, and the EDC
    // at 2064, right after the bytes it covers.
    for (qint64 where : {qint64(16 + 1000), qint64(12), qint64(2064)}) { // data, address, EDC
        QByteArray raw = ReadAll(Shared().bin);
        // The fourth sector of the file, holding its bytes 6144 to 8191. The first read of 5000
        // bytes therefore succeeds and the second one fails.
        const qint64 sector = lba + 3;
        raw[sector * 2352 + where] = char(raw[sector * 2352 + where] ^ 0x10);
        QTemporaryDir dir;
        WriteAll(dir.path() + "/cd.bin", raw);
        const QString cue = dir.path() + "/cd.cue";
        WriteAll(cue, ReadAll(Shared().cue));
        auto volume = OpenCueImage(cue, OpenOptions(), &error);
        // Opening still succeeds, as the damage lies in a file's data and is met only when that
        // file is read.
        ASSERT_TRUE(volume) << error.toStdString();
        error.clear();
        EXPECT_EQ(ReadFile(*volume, "Long Name File.txt", &error), "<failed>");
        EXPECT_TRUE(error.contains(QStringLiteral("sector %1 of the image").arg(sector)))
            << error.toStdString();
        EXPECT_TRUE(error.contains("cd.bin")) << error.toStdString();
        EXPECT_EQ(ReadFile(*volume, "README.TXT", &error), Pattern(1, 300));
    }
}

// One sheet and its outcome. A reason is a part of the message expected; in rows that have one,
// mode and start are not looked at.
struct SheetCase {
    const char* name;
    const char* sheet;
    const char* reason; // empty: parsed
    TrackMode mode;
    qint64 start;
};

class CueSheets : public testing::TestWithParam<SheetCase> {};

TEST_P(CueSheets, ParsedOrRefusedWithTheReason) {
    CueSheet sheet;
    QString reason;
    const bool parsed = ParseCueSheet(GetParam().sheet, sheet, &reason);
    if (*GetParam().reason) {
        EXPECT_FALSE(parsed);
        EXPECT_TRUE(reason.contains(GetParam().reason)) << reason.toStdString();
        return;
    }
    ASSERT_TRUE(parsed) << reason.toStdString();
    EXPECT_EQ(sheet.file, "cd.bin");
    EXPECT_EQ(sheet.mode, GetParam().mode);
    EXPECT_EQ(sheet.startSector, GetParam().start);
}

// Times are minutes, seconds and frames, with 75 frames to the second: 00:02:05 is 2 * 75 + 5 =
// 155 and 01:00:00 is 60 * 75 = 4500. The start is taken from INDEX 01, not INDEX 00, and an audio
// track ahead of the data track is passed over. The Unquoted row also has a byte order mark,
// lower-case commands and a track number of one digit. BadTime has 61 seconds, which is out of
// range.
INSTANTIATE_TEST_SUITE_P(
    Sheets, CueSheets,
    testing::Values(
        SheetCase{"Plain", "FILE \"cd.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n",
                  "", TrackMode::Mode1Raw, 0},
        SheetCase{"Unquoted",
                  "\xEF\xBB\xBFREM x\r\nfile cd.bin binary\r\ntrack 1 mode2/2352\r\n"
                  "index 00 00:00:00\r\nindex 01 00:02:05\r\n",
                  "", TrackMode::Mode2Raw, 155},
        SheetCase{"DataAfterAudio",
                  "FILE \"cd.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                  "TRACK 02 MODE1/2048\nINDEX 01 01:00:00\n",
                  "", TrackMode::Mode1Cooked, 4500},
        SheetCase{"ParentFolder",
                  "FILE \"../cd.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
                  "not a file beside it", TrackMode::Mode1Raw, 0},
        SheetCase{"Dots", "FILE \"..\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
                  "not a file beside it", TrackMode::Mode1Raw, 0},
        SheetCase{"AbsolutePath",
                  "FILE \"/etc/passwd\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
                  "not a file beside it", TrackMode::Mode1Raw, 0},
        SheetCase{"DosPath",
                  "FILE \"C:\\CD\\CD.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
                  "not a file beside it", TrackMode::Mode1Raw, 0},
        SheetCase{"ControlByte",
                  "FILE \"cd\x01.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
                  "not a file beside it", TrackMode::Mode1Raw, 0},
        SheetCase{"NotBinary", "FILE \"cd.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                  "not BINARY", TrackMode::Mode1Raw, 0},
        SheetCase{"AudioOnly", "FILE \"cd.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
                  "no data track", TrackMode::Mode1Raw, 0},
        SheetCase{"BadTime", "FILE \"cd.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:61:00\n",
                  "no time", TrackMode::Mode1Raw, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CueImage, ASheetNamingAFileOutsideItsFolderIsNotOpened) {
    QTemporaryDir dir;
    // A good .bin is put just where "../cd.bin" leads, so the refusal can only be due to the name
    // and not to a missing file.
    WriteAll(dir.path() + "/cd.bin", ReadAll(Shared().bin));
    const QString cue = dir.path() + "/sub/cd.cue";
    WriteAll(cue, "FILE \"../cd.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    QString error;
    EXPECT_FALSE(OpenCueImage(cue, OpenOptions(), &error));
    EXPECT_TRUE(error.contains(cue) && error.contains("not a file beside it"))
        << error.toStdString();
}

TEST(CueImage, AMissingBinIsNamed) {
    QTemporaryDir dir;
    const QString cue = dir.path() + "/cd.cue";
    // Only the sheet is copied. The error must name both the sheet that was opened and the .bin it
    // asks for.
    WriteAll(cue, ReadAll(Shared().cue));
    QString error;
    EXPECT_FALSE(OpenCueImage(cue, OpenOptions(), &error));
    EXPECT_TRUE(error.contains(cue) && error.contains("cd.bin")) << error.toStdString();
}

TEST(CueImage, ABinNamedInAnotherCaseIsFoundBesideTheSheet) {
    QTemporaryDir dir;
    // The sheet says cd.bin, so where file names are case-sensitive a plain open would miss this
    // file.
    WriteAll(dir.path() + "/CD.BIN", ReadAll(Shared().bin));
    const QString cue = dir.path() + "/cd.cue";
    WriteAll(cue, ReadAll(Shared().cue));
    QString error;
    EXPECT_TRUE(OpenCueImage(cue, OpenOptions(), &error)) << error.toStdString();
}

TEST(CueImage, ATruncatedBinIsNotOpened) {
    QTemporaryDir dir;
    // Keeps sectors 0 to 19. The volume descriptors start at sector 16, so the image can still be
    // recognised, but it is shorter than the volume they describe.
    WriteAll(dir.path() + "/cd.bin", ReadAll(Shared().bin).left(20 * 2352));
    const QString cue = dir.path() + "/cd.cue";
    WriteAll(cue, ReadAll(Shared().cue));
    QString error;
    EXPECT_FALSE(OpenCueImage(cue, OpenOptions(), &error));
    EXPECT_TRUE(error.contains(cue) && error.contains("truncated")) << error.toStdString();
}

} // namespace
