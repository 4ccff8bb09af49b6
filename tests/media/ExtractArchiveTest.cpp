// SPDX-License-Identifier: GPL-3.0-or-later
// ExtractArchive on the main window's unzip control: what it sets, in which
// order, what the extraction box shows and what the install log records.
#include "media/ExtractArchive.h"
#include "platform/unzip/UnzipControl.h"
#include "setup/VokSetup1.h"
#include "support/TestPlatform.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

// Unpacks small archives through ExtractArchive and records each property it sets on the unzip
// control, to pin down values, types and order. The fixture's OnPropertySet hook collects the
// assignments as id and value pairs, which are compared with the reset table plus the steps that
// follow it. Other tests look at the results instead: files on the mapped drive C, lines of the
// install log, and the labels and visibility of the extraction box while events arrive.
struct Assignment {
    int id;
    QVariant value;
    bool operator==(const Assignment& o) const {
        // QVariant treats equal numbers of different integer types as equal, so the type is
        // compared as well; otherwise a 16-bit 1 would pass for a 32-bit 1.
        return id == o.id && value.typeId() == o.value.typeId() && value == o.value;
    }
};

// Prints the type name beside the value, since two assignments can differ in nothing but their
// type.
void PrintTo(const Assignment& a, std::ostream* os) {
    *os << a.id << "=" << a.value.typeName() << ":" << a.value.toString().toStdString();
}

// The control takes booleans as 16-bit integers, -1 for true and 0 for false, not as a bool
// variant.
QVariant B(bool v) {
    return QVariant::fromValue<int16_t>(v ? -1 : 0);
}
QVariant I16(int16_t v) {
    return QVariant::fromValue<int16_t>(v);
}
QVariant I32(int32_t v) {
    return QVariant::fromValue<int32_t>(v);
}
// Without an argument this still gives a variant of string type, which the type comparison needs;
// a default QVariant would have no type.
QVariant T(const QString& v = QString()) {
    return QVariant(v);
}

// The reset values, in order.
std::vector<Assignment> ResetTable() {
    // Id 34 is put to 0 at the very start, while ExtractArchive sets it after the other values of
    // each pass.
    return {{34, I16(0)},   {5, B(true)},   {19, B(false)}, {21, T()},      {20, B(false)},
            {4, T()},       {18, B(false)}, {24, I16(0)},   {2, T()},       {8, B(false)},
            {6, B(true)},   {22, B(false)}, {7, B(true)},   {15, B(false)}, {13, B(false)},
            {10, B(true)},  {11, B(false)}, {14, B(true)},  {16, I32(0)},   {17, T()},
            {12, B(false)}, {3, I32(-1)},   {23, I32(0)},   {9, B(false)},  {33, I32(0)},
            {28, I16(0)},   {29, I16(0)},   {30, I32(0)},   {27, I32(0)},   {31, T()},
            {32, T()},      {25, I32(0)},   {26, I32(0)},   {1, T()},       {35, B(false)},
            {37, T()},      {43, I32(0)},   {42, I32(0)}};
}

// The sources point into the caller's byte arrays without copying them, and libzip reads them when
// the archive is closed, so the data has to live until this function returns.
void WriteZipFile(const QString& host, const std::vector<std::pair<std::string, QByteArray>>& m) {
    int error = 0;
    zip_t* za = zip_open(host.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : m)
        zip_file_add(za, name.c_str(), zip_source_buffer(za, data.constData(), data.size(), 0), 0);
    // The archive is written to disk here; until then the additions are merely pending.
    zip_close(za);
}

class ExtractArchiveTest : public ::testing::Test {
  protected:
    TestPlatform p;
    std::vector<Assignment> assignments;
    std::vector<bool> visibleDuringEvents;

    void SetUp() override {
        QDir().mkpath(p.hostOf('C') + "/VOK");
        // Set up before a test acts, so the record starts with the first property ExtractArchive
        // or the reset touches.
        p.s().main().Duzocx1.OnPropertySet = [this](int id, const QVariant& v) {
            assignments.push_back({id, v});
        };
    }
    unzip::UnzipControl& control() { return p.s().main().Duzocx1; }
    // Wraps the handlers ExtractArchive connects, to see the box while events come.
    void WatchEvents() {
        // The handlers have to be connected before OnEvent9 is copied, or the wrapper would hold
        // an empty function and fail on its first call.
        ConnectUnzipEvents(p.s());
        auto event9 = control().OnEvent9;
        control().OnEvent9 = [this, event9](const QString& t, int32_t pc, int32_t x) {
            // Visibility is noted before the event is passed on, so it shows the state in which
            // the event arrived.
            visibleDuringEvents.push_back(p.s().main().FraUZ.Visible());
            event9(t, pc, x);
        };
    }
};

TEST_F(ExtractArchiveTest, ResetSetsTheThirtyEightValuesInOrder) {
    ResetUnzipControl(p.s());
    EXPECT_EQ(assignments, ResetTable());
}

TEST_F(ExtractArchiveTest, FirstPassThenUnpackWithTheOptionSet) {
    WriteZipFile(p.hostOf('C') + "/VOK/B-X.ZIP", {{"A.TXT", "a"}});
    ExtractArchive(p.s(), "C:\\VOK\\B-X.ZIP", "C:\\VOK\\", "*.*");
    std::vector<Assignment> expected = ResetTable();
    expected.push_back({1, T("C:\\VOK\\B-X.ZIP")});
    expected.push_back({34, I16(1)});
    // The full reset runs a second time between the two passes. It blanks the archive path again,
    // which is why id 1 is expected once more after it.
    for (const Assignment& a : ResetTable())
        expected.push_back(a);
    expected.push_back({1, T("C:\\VOK\\B-X.ZIP")});
    expected.push_back({4, T("C:\\VOK\\")});
    expected.push_back({2, T("*.*")});
    // The reset puts id 23 to 0, so this value has to come after the reset and before id 34 is set
    // to 8.
    expected.push_back({23, I32(1)});
    expected.push_back({34, I16(8)});
    EXPECT_EQ(assignments, expected);
    EXPECT_EQ(p.read('C', "VOK/A.TXT"), "a");
}

TEST_F(ExtractArchiveTest, RefusedArchiveIsNotUnpackedAndTheLogSaysWhy) {
    const QString logFile = p.root.path() + "/log.jsonl";
    ASSERT_TRUE(p.log.Open(logFile));
    WriteZipFile(p.hostOf('C') + "/VOK/B-X.ZIP", {{"A.TXT", "a"}, {"../UP.TXT", "u"}});
    ExtractArchive(p.s(), "C:\\VOK\\B-X.ZIP", "C:\\VOK\\", "*.*");
    // The two extra assignments are the archive path and id 34 set to 1.
    EXPECT_EQ(assignments.size(), ResetTable().size() + 2); // no second reset, no unpack
    EXPECT_FALSE(p.exists('C', "VOK/A.TXT"));
    EXPECT_FALSE(p.exists('C', "UP.TXT"));
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject line = QJsonDocument::fromJson(f.readLine()).object();
    EXPECT_EQ(line["op"].toString(), "unpack");
    EXPECT_EQ(line["path"].toString(), "C:\\VOK\\B-X.ZIP");
    EXPECT_TRUE(line["reason"].toString().contains("parent"))
        << line["reason"].toString().toStdString();
}

TEST_F(ExtractArchiveTest, LogNamesEveryUnpackedFile) {
    const QString logFile = p.root.path() + "/log.jsonl";
    ASSERT_TRUE(p.log.Open(logFile));
    WriteZipFile(p.hostOf('C') + "/VOK/B-X.ZIP", {{"SUB/A.TXT", "a"}});
    ExtractArchive(p.s(), "C:\\VOK\\B-X.ZIP", "C:\\VOK\\", "*.*");
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList ops;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        // A field that is absent reads as an empty string, so the mkdir line, which has no "from",
        // ends in a space in the expected list.
        ops << o["op"].toString() + " " + o["path"].toString() + " " + o["from"].toString();
    }
    // The folder is created before the file in it is unpacked, and the log keeps that order; paths
    // are logged as DOS paths although the member uses a forward slash.
    EXPECT_EQ(ops,
              QStringList({"mkdir C:\\VOK\\SUB ", "unpack C:\\VOK\\SUB\\A.TXT C:\\VOK\\B-X.ZIP"}));
}

TEST_F(ExtractArchiveTest, BoxIsShownOnlyWhileAnArchiveIsUnpacked) {
    WatchEvents();
    VokSetup1& w = p.s().main();
    w.FraUZ.SetVisible(false); // as the main window's load leaves it
    WriteZipFile(p.hostOf('C') + "/VOK/B-X.ZIP", {{"A.TXT", "a"}});
    ExtractArchive(p.s(), "C:\\VOK\\B-X.ZIP", "C:\\VOK\\", "*.*");
    // Needed because all_of is true for an empty range: without events the next check would prove
    // nothing.
    ASSERT_FALSE(visibleDuringEvents.empty());
    EXPECT_TRUE(std::all_of(visibleDuringEvents.begin(), visibleDuringEvents.end(),
                            [](bool v) { return v; }));
    EXPECT_FALSE(w.FraUZ.Visible());
    // A file that is no archive takes the failing route, which must leave the box hidden too.
    p.put('C', "VOK/B-BAD.ZIP", "not a zip");
    ExtractArchive(p.s(), "C:\\VOK\\B-BAD.ZIP", "C:\\VOK\\", "*.*");
    EXPECT_FALSE(w.FraUZ.Visible());
}

TEST_F(ExtractArchiveTest, LabelsKeepTheirLastTextsAcrossArchives) {
    VokSetup1& w = p.s().main();
    // Label3 is the caption the label starts with; it stays until a first percentage event
    // replaces it.
    EXPECT_EQ(w.LblPerCent.Caption(), "Label3");
    EXPECT_EQ(w.LblUZFiles.Caption(), "");
    p.put('C', "VOK/B-BAD.ZIP", "not a zip");
    ExtractArchive(p.s(), "C:\\VOK\\B-BAD.ZIP", "C:\\VOK\\", "*.*");
    EXPECT_EQ(w.LblPerCent.Caption(), "Label3"); // no event yet

    WriteZipFile(p.hostOf('C') + "/VOK/B-X.ZIP", {{"FIRST.TXT", "a"}, {"LAST.TXT", "b"}});
    ExtractArchive(p.s(), "C:\\VOK\\B-X.ZIP", "C:\\VOK\\", "*.*");
    EXPECT_EQ(w.LblPerCent.Caption(), "100 %");
    // Members are reported one after the other, so the label ends on the last one, while the
    // second file label holds the archive's name without its folder.
    EXPECT_EQ(w.LblUZFiles.Caption(), "LAST.TXT");
    EXPECT_EQ(w.LblUZFiles2.Caption(), "B-X.ZIP");

    // Nothing clears the labels when an archive begins, so one that fails leaves the texts of the
    // archive before it.
    ExtractArchive(p.s(), "C:\\VOK\\B-BAD.ZIP", "C:\\VOK\\", "*.*");
    EXPECT_EQ(w.LblPerCent.Caption(), "100 %");
    EXPECT_EQ(w.LblUZFiles.Caption(), "LAST.TXT");
}

TEST_F(ExtractArchiveTest, PercentageIsShownAsTheEventGivesIt) {
    // Calls the handlers directly: Event9 fills the percentage and the second file label, Event10
    // the first file label, and the number is shown without being recomputed.
    Duzocx1_Event9(p.s(), "text", 37);
    EXPECT_EQ(p.s().main().LblPerCent.Caption(), "37 %");
    EXPECT_EQ(p.s().main().LblUZFiles2.Caption(), "text");
    Duzocx1_Event10(p.s(), "member");
    EXPECT_EQ(p.s().main().LblUZFiles.Caption(), "member");
}

} // namespace
