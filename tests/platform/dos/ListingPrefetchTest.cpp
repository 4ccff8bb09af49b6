// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/ListingPrefetch.h"
#include "DosFixture.h"
#include <sys/stat.h>

namespace {

using dos::DirCache;
using dos::Directory;
using dos::Hidden;

// A walk's folders, old enough that a listing read ahead of them stands.
class ListingPrefetchTest : public DosTest {
  protected:
    // Lays out a small tree under D:\M with two kinds of hidden file in B: .dot by its name and,
    // where extended attributes work, marked.dat by its stored attribute.
    void SetUp() override {
        DosTest::SetUp();
        for (const char* folder : {"d/M/A", "d/M/A/A1", "d/M/B", "d/M/C"})
            MakeFolder(folder);
        for (const char* file : {"d/M/A/one.dat", "d/M/A/A1/two.dat", "d/M/B/three.dat",
                                 "d/M/B/.dot", "d/M/B/marked.dat", "d/M/C/four.dat"})
            MakeFile(file);
        if (UserXattrsWork())
            SetXattr("d/M/B/marked.dat", "0x2");
        // Done last, because creating a file or folder sets the modification time of the folder
        // around it to now, which would undo the ageing.
        for (const char* folder : {"d/M", "d/M/A", "d/M/A/A1", "d/M/B", "d/M/C"})
            Age(folder);
    }

    void Age(const char* relative) {
        const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(
            ::utimensat(AT_FDCWD, QFile::encodeName(Host(relative)).constData(), anHourAgo, 0), 0);
    }

    // Gives the path in the file system's own bytes, the form in which ListingPrefetch is asked
    // for folders and hands them over.
    static std::string HostOf(const QString& path) { return QFile::encodeName(path).toStdString(); }

    // Every folder of the walk as Dir lists it, with or without reading ahead.
    static QStringList Walk(dos::Dos& d, bool ahead) {
        QStringList seen;
        const QStringList folders = {"D:\\M\\A\\", "D:\\M\\A\\A1\\", "D:\\M\\B\\", "D:\\M\\C\\"};
        // A1 is not asked for here but only when the loop reaches A, so requests are also added
        // while earlier ones may still be under way.
        if (ahead)
            d.PrefetchListings("D:\\M\\", {"A", "B", "C"});
        for (const QString& folder : folders) {
            if (ahead && folder == "D:\\M\\A\\")
                d.PrefetchListings(folder, {"A1"});
            // Dir with a folder starts a listing and Dir without arguments goes on with it; the
            // empty string marks the end.
            for (QString name = d.Dir(folder, Directory); !name.isEmpty(); name = d.Dir())
                seen << folder + name;
        }
        d.StopPrefetch();
        return seen;
    }
};

TEST_F(ListingPrefetchTest, AWalkReadAheadListsWhatAWalkWithoutListsHiddenNamesLeftOut) {
    dos::Dos plain;
    plain.MapDrive('D', Host("d"));
    const QStringList without = Walk(plain, false);
    EXPECT_TRUE(without.contains("D:\\M\\B\\three.dat"));
    EXPECT_FALSE(without.contains("D:\\M\\B\\.dot"));
    if (UserXattrsWork()) {
        EXPECT_FALSE(without.contains("D:\\M\\B\\marked.dat"));
    }
    // How far the reading ahead has got when a folder is listed can differ from run to run, so
    // twenty rounds, each with a fresh Dos, must all give the plain walk's result.
    for (int round = 0; round < 20; ++round) {
        dos::Dos ahead;
        ahead.MapDrive('D', Host("d"));
        ASSERT_EQ(Walk(ahead, true), without) << "round " << round;
    }
}

TEST_F(ListingPrefetchTest, EachListingIsHandedOverOnceWithItsAttributes) {
    dos::ListingPrefetch ahead([](const std::string& folder, DirCache::Listing& listing) {
        // The cache's own reading, through a listing of the folder.
        DirCache cache;
        const DirCache::Listing* read = cache.Get(folder, true);
        if (!read)
            return errno;
        // Copied out, because the listing read belongs to a cache that ends with this call. The
        // return value is 0 or the errno of the failed reading.
        listing.entries = read->entries;
        listing.unholdable = read->unholdable;
        return 0;
    });
    const std::string b = HostOf(Host("d/M/B")), c = HostOf(Host("d/M/C"));
    ahead.Ask({b, c, HostOf(Host("d/M/missing"))});
    std::optional<DirCache::Listing> listing = ahead.Take(b);
    ASSERT_TRUE(listing);
    // All three files of B are there, hidden ones included: the listing read ahead carries the
    // attributes, and leaving names out is up to whoever uses it.
    ASSERT_EQ(listing->entries.size(), 3u);
    for (const DirCache::Entry& e : listing->entries) {
        const bool hidden = e.name == ".dot" || (e.name == "marked.dat" && UserXattrsWork());
        EXPECT_EQ(e.hiddenSystem, hidden ? Hidden : 0) << e.name.toStdString();
    }
    EXPECT_FALSE(ahead.Take(b)) << "handed over once";
    EXPECT_TRUE(ahead.Take(c));
    // A folder that could not be read gives nothing, just like one that was never asked for.
    EXPECT_FALSE(ahead.Take(HostOf(Host("d/M/missing"))));
    EXPECT_FALSE(ahead.Take(HostOf(Host("d/M/A")))) << "never asked for";
}

// Read ahead, then changed: a name added shows; an attribute set since (which
// leaves the folder's time alone) shows from the second listing on.
TEST_F(ListingPrefetchTest, AFolderChangedSinceItsReadAheadListsAsItIsNow) {
    if (!UserXattrsWork())
        GTEST_SKIP() << "no user extended attributes here";
    for (int round = 0; round < 10; ++round) {
        dos::Dos d;
        d.MapDrive('D', Host("d"));
        d.Dir("D:\\M\\", Directory);
        d.PrefetchListings("D:\\M\\", {"A", "C"});
        const QString added = QString("d/M/C/new%1.dat").arg(round);
        // Adding the file moves the time of C, so a listing of C read before this point no longer
        // fits and must not be used.
        MakeFile(added);
        EXPECT_TRUE(d.List("D:\\M\\C\\*.*").contains(QFileInfo(added).fileName()));
        d.List("D:\\M\\A\\*.*"); // the read-ahead attributes serve this one
        SetXattr("d/M/A/one.dat", "0x2");
        EXPECT_EQ(d.List("D:\\M\\A\\*.*"), QStringList()) << "round " << round;
        // The rounds share the files on the host, so the mark is taken off again; otherwise
        // one.dat would already be hidden when the next round starts.
        SetXattr("d/M/A/one.dat", "0x0");
        d.StopPrefetch();
    }
}

} // namespace
