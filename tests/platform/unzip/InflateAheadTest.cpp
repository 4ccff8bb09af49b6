// SPDX-License-Identifier: GPL-3.0-or-later
// Members inflated on worker threads ahead of their reader: the data and the
// order as a plain read gives them, a bounded number of members and bytes in
// flight, and damaged or abandoned members; the same made ahead into unnamed
// files.
#include "ZipBuilder.h"
#include "platform/unzip/ZipArchive.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using unzip::InflateAhead;
using unzip::Member;
using unzip::UnpackAhead;
using unzip::ZipArchive;

namespace {

class InflateAheadTest : public ::testing::Test {
  protected:
    QTemporaryDir root;
    ZipArchive archive;
    QString path() const { return root.path() + "/A.ZIP"; }

    void Open(const std::vector<ZipMember>& members) {
        WriteZip(path(), members);
        ASSERT_FALSE(archive.Open(path())) << "archive refused";
    }
    std::vector<const Member*> Files() const {
        std::vector<const Member*> files;
        for (const Member& m : archive.Members())
            if (!m.path.folder)
                files.push_back(&m);
        return files;
    }
    // Flips a byte of the second member's data, opens the archive again into
    // damaged with its members as files, and gives the reason a plain read of
    // the damaged member gives.
    void DamageSecondMember(ZipArchive& damaged, std::vector<const Member*>& files,
                            QString& plain) {
        QByteArray bytes = ReadHostFile(path());
        const qsizetype second = bytes.indexOf("PK\x03\x04", 4);
        ASSERT_GT(second, 0);
        bytes[second + 30 + 7 + 20] = char(bytes[second + 30 + 7 + 20] ^ 0x55);
        WriteHostFile(path(), bytes);
        ASSERT_FALSE(damaged.Open(path()));
        for (const Member& m : damaged.Members())
            files.push_back(&m);
        plain = damaged.Read(*files[1], [](const char*, size_t) { return true; });
    }
    // Reads every member ahead, slowly where asked; the data and reasons in order.
    std::vector<std::pair<QByteArray, QString>>
    ReadAll(InflateAhead& ahead, size_t count,
            std::chrono::microseconds pause = std::chrono::microseconds(0)) {
        std::vector<std::pair<QByteArray, QString>> out;
        for (size_t i = 0; i < count; ++i) {
            QByteArray data;
            const QString reason = ahead.Read([&](const char* bytes, size_t n) {
                data.append(bytes, static_cast<qsizetype>(n));
                std::this_thread::sleep_for(pause);
                return true;
            });
            out.emplace_back(data, reason);
        }
        return out;
    }
};

QByteArray Noise(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng() % 16 + 'a'); // compressible, not trivially
    return bytes;
}

TEST_F(InflateAheadTest, GivesEveryMemberInOrderAsAPlainReadDoes) {
    std::vector<ZipMember> members;
    const size_t sizes[] = {0, 1, 2000, 1 << 20, (1 << 20) + 1, 2 << 20, 17, 0, 70000, 5};
    for (size_t i = 0; i < 20; ++i)
        members.push_back(
            {"M" + std::to_string(i) + ".DAT", Noise(sizes[i % 10], unsigned(i)), i % 3 == 0});
    members.insert(members.begin() + 5, ZipMember{"SUB/", {}, false, true});
    Open(members);
    const std::vector<const Member*> files = Files();
    ASSERT_EQ(files.size(), 20u);
    InflateAhead ahead(archive, files);
    const auto got = ReadAll(ahead, files.size(), std::chrono::microseconds(200));
    for (size_t i = 0; i < files.size(); ++i) {
        QByteArray plain;
        EXPECT_EQ(archive.Read(*files[i],
                               [&](const char* b, size_t n) {
                                   plain.append(b, static_cast<qsizetype>(n));
                                   return true;
                               }),
                  QString());
        EXPECT_EQ(got[i].second, QString()) << i;
        EXPECT_EQ(got[i].first, plain) << i;
        EXPECT_EQ(got[i].first, members[i < 5 ? i : i + 1].data) << i;
    }
}

// A slow reader: the workers run ahead, but never more than the window, and a
// big member waits in its budget rather than in memory.
TEST_F(InflateAheadTest, KeepsAFewMembersAndBoundedBytesInFlight) {
    std::vector<ZipMember> members;
    for (int i = 0; i < 48; ++i)
        members.push_back({"M" + std::to_string(i) + ".DAT", Noise(20000, unsigned(i))});
    Open(members);
    {
        InflateAhead ahead(archive, Files());
        ReadAll(ahead, members.size(), std::chrono::microseconds(1000));
        EXPECT_LE(ahead.MostMembersInFlight(), InflateAhead::Window);
        EXPECT_GE(ahead.MostMembersInFlight(), 2u); // it did run ahead
    }
    ZipArchive big;
    WriteZip(path(), {{"BIG.DAT", QByteArray(32 << 20, 'z')}});
    ASSERT_FALSE(big.Open(path()));
    InflateAhead ahead(big, {&big.Members()[0]});
    const auto got = ReadAll(ahead, 1, std::chrono::microseconds(1000));
    EXPECT_EQ(got[0].first, QByteArray(32 << 20, 'z'));
    EXPECT_EQ(got[0].second, QString());
    EXPECT_LE(ahead.MostBytesHeld(), InflateAhead::MemberBudget);
}

// The damaged member fails with the reason a plain read gives; the members
// around it are unharmed.
TEST_F(InflateAheadTest, DamagedMemberFailsAloneWithItsReason) {
    const QByteArray payload = QByteArray("0123456789abcdef").repeated(64);
    Open({{"A.TXT", "first"}, {"BAD.TXT", payload}, {"C.TXT", "third"}});
    ZipArchive damaged;
    std::vector<const Member*> files;
    QString plain;
    DamageSecondMember(damaged, files, plain);
    ASSERT_FALSE(plain.isEmpty());

    InflateAhead ahead(damaged, files);
    const auto got = ReadAll(ahead, files.size());
    EXPECT_EQ(got[0], std::make_pair(QByteArray("first"), QString()));
    EXPECT_EQ(got[1].second, plain);
    EXPECT_EQ(got[2], std::make_pair(QByteArray("third"), QString()));
}

// A reader that stops taking a member, skips one, or stops altogether.
TEST_F(InflateAheadTest, MembersCanBeAbandonedSkippedOrLeftUnread) {
    std::vector<ZipMember> members;
    for (int i = 0; i < 12; ++i)
        members.push_back({"M" + std::to_string(i) + ".DAT", Noise(3 << 19, unsigned(i))});
    Open(members);
    const std::vector<const Member*> files = Files();
    {
        InflateAhead ahead(archive, files);
        EXPECT_EQ(ahead.Read([](const char*, size_t) { return false; }), "write failed");
        ahead.Skip();
        const auto got = ReadAll(ahead, 2);
        EXPECT_EQ(got[0].first, members[2].data);
        EXPECT_EQ(got[1].first, members[3].data);
        // The rest stays unread: the workers stop when it goes.
    }
    InflateAhead none(archive, {});
    EXPECT_EQ(none.MostMembersInFlight(), 0u);
}

// Made ahead into unnamed files: nothing in the folder gets a name until the
// caller puts a member in place, and each then holds the member's bytes and
// time; never more than the window is ahead of the one taken.
TEST_F(InflateAheadTest, UnpacksEveryMemberAheadIntoAnUnnamedFile) {
    std::vector<ZipMember> members;
    const size_t sizes[] = {0, 1, 2000, 1 << 20, 70000, 5};
    for (size_t i = 0; i < 40; ++i)
        members.push_back({"M" + std::to_string(i) + ".DAT", Noise(sizes[i % 6], unsigned(i)),
                           i % 4 == 0, false, ZIP_FL_ENC_UTF_8, time_t(1700000000 + i * 60)});
    Open(members);
    const std::string folder = root.path().toStdString();
    ASSERT_TRUE(UnpackAhead::TakesUnnamedFiles(folder));
    UnpackAhead ahead(archive, Files(), folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let it run ahead
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"A.ZIP"}));
    for (size_t i = 0; i < members.size(); ++i) {
        UnpackAhead::Unpacked unpacked = ahead.Take();
        ASSERT_TRUE(unpacked.file) << i;
        EXPECT_EQ(unpacked.reason, QString()) << i;
        const QString target = root.path() + "/OUT" + QString::number(i);
        unpacked.file->SetTarget(target.toStdString());
        ASSERT_EQ(unpacked.file->PutInPlace(), 0) << i;
        EXPECT_EQ(ReadHostFile(target), members[i].data) << i;
        EXPECT_EQ(QFileInfo(target).lastModified().toSecsSinceEpoch(), members[i].mtime) << i;
    }
    EXPECT_FALSE(ahead.Take().file); // past the last
    EXPECT_LE(ahead.MostAhead(), UnpackAhead::Window);
    EXPECT_GE(ahead.MostAhead(), 2u);
}

// A damaged member comes with the reason a plain read gives and no file; one
// skipped or left untaken leaves nothing behind.
TEST_F(InflateAheadTest, UnpackedAheadADamagedMemberFailsAloneAndNothingIsLeft) {
    const QByteArray payload = QByteArray("0123456789abcdef").repeated(64);
    Open({{"A.TXT", "first"}, {"BAD.TXT", payload}, {"C.TXT", "third"}, {"D.TXT", "fourth"}});
    ZipArchive damaged;
    std::vector<const Member*> files;
    QString plain;
    DamageSecondMember(damaged, files, plain);
    ASSERT_FALSE(plain.isEmpty());
    {
        UnpackAhead ahead(damaged, files, root.path().toStdString());
        ahead.Skip();
        const UnpackAhead::Unpacked bad = ahead.Take();
        EXPECT_FALSE(bad.file);
        EXPECT_EQ(bad.reason, plain);
        const UnpackAhead::Unpacked third = ahead.Take();
        ASSERT_TRUE(third.file);
        EXPECT_EQ(third.reason, QString());
        // The fourth and the third are never put in place.
    }
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"A.ZIP"}));
}

} // namespace
