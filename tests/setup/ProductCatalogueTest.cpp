// SPDX-License-Identifier: GPL-3.0-or-later
#include "setup/ProductCatalogue.h"
#include "support/TestPlatform.h"
#include <gtest/gtest.h>
#include <set>

namespace {

using R = ProductFlagsRecord;
using D = ItemDirectory;

// The expected side of one catalogue row. The flag is a pointer to member, so it names a field of
// the record without needing an instance.
struct ExpectedRow {
    int16_t R::*flag;
    QString media, title, target;
    D directory;
};

// The catalogue as the product family documents it; the target files keep
// their own case.
const ExpectedRow expectedRows[] = {
    {&R::HasVokandW, "VOKANDW.EXE", "VokandWIN", "VOKANDW.EXE", D::Dest},
    {&R::HasVokLkmpHelp, "VOK_LKMP.HLP",
     QString::fromUtf16(u"Ajoneuvo s\u00e4\u00e4nt\u00f6j\u00e4"), "VOK_LKMP.HLP", D::Dest},
    {&R::HasHobelW, "HOBELW.EXE", "HobelWIN", "HobelW.EXE", D::Dest},
    {&R::HasZarnoW, "ZARNOW.EXE", "ZarnoWIN", "ZarnoW.EXE", D::Dest},
    {&R::HasLintokW, "LINTOKW.EXE", "LintokWIN", "LintokW.EXE", D::Dest},
    {&R::HasHobelPC, "HOBEL.EXE", "HobelPC", "Hobel.EXE", D::ChassisData},
    {&R::HasZarnoPC, "ZARNO.EXE", "ZarnoPC", "Zarno.EXE", D::ChassisData},
    {&R::HasLintokPC, "LINTOK.EXE", "LintokPC", "Lintok.EXE", D::ChassisData},
    {&R::HasDulkaW, "DULKAW.EXE", "DulkaWIN", "DulkaW.EXE", D::ChassisData},
    {&R::HasFalmo, "FALMO.EXE", "Falmo", "FALMO.EXE", D::ChassisData},
    {&R::HasVokandPC, "KD.EXE", "VokandPC", "KD.EXE", D::ChassisData},
    {&R::HasDulkaPC, "DULKA.EXE", "DulkaPC", "DULKA.EXE", D::ChassisData},
    {&R::HasPyxoPC, "PYXO.EXE", "PyxoPC", "PYXO.EXE", D::ChassisData},
    {&R::HasVokHelp, "VOK.HLP", "", "", D::None},
    {&R::HasAcrivo, "ACRIVO.EXE", "Acrivo", "Acrivo.EXE", D::ChassisData},
    {&R::HasKasmiHelp, "KASMI-PR.HLP", "", "", D::None},
    {&R::HasChassisData, "", "", "", D::None},
    {&R::HasQuorvix, "QUORVIX.EXE", "Quorvix", "Quorvix.EXE", D::ChassisData},
    {&R::HasNadrelix, "NADRELIX.EXE", "Nadrelix Equipment", "Nadrelix.EXE", D::Dest},
    {&R::HasRivloxW, "RIVLOXW.EXE", "RivloxWIN", "RivloxW.EXE", D::ChassisData},
    {&R::HasOmvW, "OMVW.EXE", "OmvWIN", "OmvW.EXE", D::Dest},
    {&R::HasVokManuals, "VOKHELP_PDF.EXE", "VokandWIN Manuals", "VokHelp_PDF.exe", D::Dest},
    {&R::HasTardoHelp, "DIMENSIONS_OF_TARDO_TIPPING_GEARS.HLP", "KASMI TARDO Products",
     "DIMENSIONS_OF_TARDO_TIPPING_GEARS.HLP", D::Dest},
    {&R::HasVokandWUS, "VOKANDW_US.EXE", "VokandWIN_US", "VOKANDW_US.EXE", D::Dest},
    {&R::HasHobelWUS, "HOBELW_US.EXE", "HobelWIN_US", "HobelW_US.EXE", D::Dest},
    {&R::HasZarnoWUS, "ZARNOW_US.EXE", "ZarnoWIN_US", "ZarnoW_US.EXE", D::Dest},
    {&R::HasLintokWUS, "LINTOKW_US.EXE", "LintokWIN_US", "LintokW_US.EXE", D::Dest},
    {&R::HasKavrastemW, "KAVRASTEMW.EXE", "KavrastemWIN", "KavrastemW.EXE", D::Dest},
    {&R::HasKavrastemWUS, "KAVRASTEMW_US.EXE", "KavrastemWIN US", "KavrastemW_US.EXE", D::Dest},
};

// Catalogue texts may be null pointers. They become a null QString, which compares equal to the
// empty strings in the expected table.
QString Text(const char16_t* s) {
    return s ? QString::fromUtf16(s) : QString();
}

// The record holds 16-bit values only; this views it as such to count the set ones.
std::vector<int> SetFieldsOf(const R& record) {
    // The indexes returned count 16-bit values from the start of the record, the same numbering as
    // FieldIndexOf, so the two can be compared. A field of another size in the record would break
    // both.
    const auto* values = reinterpret_cast<const int16_t*>(&record);
    std::vector<int> set;
    for (size_t i = 0; i < sizeof(R) / sizeof(int16_t); ++i)
        if (values[i] != 0)
            set.push_back(static_cast<int>(i));
    return set;
}

// Takes the distance between two addresses in units of int16_t, so a field 6 bytes into the record
// has index 3. Only addresses are used; no field is read.
int FieldIndexOf(int16_t R::*member) {
    R record;
    return static_cast<int>(&(record.*member) - reinterpret_cast<int16_t*>(&record));
}

TEST(ProductCatalogue, EveryRowAsDocumentedInFlagOrder) {
    const auto rows = ProductCatalogue();
    // Asserted, since the loop indexes both tables with the same i.
    ASSERT_EQ(rows.size(), std::size(expectedRows));
    // Starting at -1 lets a flag in the record's first field, index 0, pass the comparison.
    int previousField = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const CatalogueRow& row = rows[i];
        const ExpectedRow& want = expectedRows[i];
        SCOPED_TRACE(row.FlagName);
        EXPECT_TRUE(row.Flag == want.flag);
        EXPECT_EQ(Text(row.MediaFileName), want.media);
        EXPECT_EQ(Text(row.ItemTitle), want.title);
        EXPECT_EQ(Text(row.TargetFile), want.target);
        EXPECT_EQ(row.TargetDirectory, want.directory);
        // Strictly greater proves more than the order: no flag can appear in two rows.
        EXPECT_GT(FieldIndexOf(row.Flag), previousField);
        previousField = FieldIndexOf(row.Flag);
    }
}

TEST(ProductCatalogue, TwoTitlesOfTheHelpAndTwoItemsOfDulkaW) {
    const CatalogueRow* help = CatalogueRowOf(&R::HasVokLkmpHelp);
    // The lookup returns a pointer that is null when no row has the flag, so it is checked before
    // use.
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(Text(help->ItemTitle), QString::fromUtf16(u"Ajoneuvo s\u00e4\u00e4nt\u00f6j\u00e4"));
    // The teaching title is the same words written as one; the ordinary title has a space.
    EXPECT_EQ(Text(help->TeachingItemTitle),
              QString::fromUtf16(u"Ajoneuvos\u00e4\u00e4nt\u00f6j\u00e4"));

    const CatalogueRow* dulka = CatalogueRowOf(&R::HasDulkaW);
    ASSERT_NE(dulka, nullptr);
    EXPECT_EQ(dulka->TargetDirectory, D::ChassisData);
    EXPECT_EQ(Text(dulka->TargetFile), "DulkaW.EXE");
    // The second item has its own directory and file name, and the name differs from the first in
    // case: DulkaW.EXE with the chassis data, DULKAW.EXE in the destination.
    EXPECT_EQ(dulka->SecondTargetDirectory, D::Dest);
    EXPECT_EQ(Text(dulka->SecondTargetFile), "DULKAW.EXE");

    // A null SecondTargetFile means that the row has one item; each row with a second adds 1.
    int rowsWithSecondItem = 0;
    for (const CatalogueRow& row : ProductCatalogue())
        rowsWithSecondItem += row.SecondTargetFile != nullptr;
    EXPECT_EQ(rowsWithSecondItem, 1);
    // Edition is a field of the record too, but no row describes it, so the lookup has to return
    // null.
    EXPECT_EQ(CatalogueRowOf(&R::Edition), nullptr);
}

TEST(ProductCatalogue, EachMediaNameSetsItsOwnFlagOnly) {
    TestPlatform p;
    std::set<QString> names;
    for (const CatalogueRow& row : ProductCatalogue()) {
        // A row without a media name gives MarkProductName nothing to recognise.
        if (!row.MediaFileName)
            continue;
        SCOPED_TRACE(row.FlagName);
        // insert reports false for a name already in the set. Two rows with one name would leave
        // it unclear which flag a file sets.
        EXPECT_TRUE(names.insert(Text(row.MediaFileName)).second);
        // The state is shared by the whole loop, so the flags of the previous row must be cleared
        // first.
        p.s().ProductFlags = R{};
        EXPECT_TRUE(MarkProductName(p.s(), Text(row.MediaFileName)));
        // The whole record is compared, so a second flag set by mistake shows up as an extra
        // index.
        EXPECT_EQ(SetFieldsOf(p.s().ProductFlags), std::vector<int>{FieldIndexOf(row.Flag)});
        // SetFieldsOf finds any value other than 0; this pins the value to 1.
        EXPECT_EQ(p.s().ProductFlags.*row.Flag, 1);
    }
}

TEST(ProductCatalogue, EditionMarkersAndUnknownNames) {
    struct Case {
        QString name;
        int16_t edition, teaching;
        bool known;
    };
    // The unknown names are near misses: a marker in mixed case, a program name without its final
    // W, the same name in lower case, and an empty name.
    const Case cases[] = {
        {"D-VOKDEM.CHC", 1, 0, true},  {"D-VOKDE2.CHC", 2, 0, true}, {"D-VOKTCH.CHC", 0, 1, true},
        {"D-VokDEM.CHC", 0, 0, false}, // names come upper-cased
        {"VOKAND.EXE", 0, 0, false},   {"vokandw.exe", 0, 0, false}, {"", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A new platform for each case keeps an edition found earlier from showing up in the next
        // one.
        TestPlatform p;
        EXPECT_EQ(MarkProductName(p.s(), c.name), c.known);
        EXPECT_EQ(p.s().Edition, c.edition);
        EXPECT_EQ(p.s().TeachingEdition, c.teaching);
        // A refused name must leave the whole record at 0. For known markers the record is not
        // examined here.
        if (!c.known) {
            EXPECT_TRUE(SetFieldsOf(p.s().ProductFlags).empty());
        }
    }
}

TEST(ProductCatalogue, FixedItemsAndGroups) {
    const std::vector<std::pair<QString, QString>> teaching = {
        {"VokandWIN Teaching", "VOKANDT.EXE"},
        {"HobelWIN Teaching", "HobelWT.EXE"},
        {"ZarnoWIN Teaching", "ZarnoWT.EXE"}};
    const std::vector<std::pair<QString, QString>> demo = {{"VokandWIN DEMO", "VOKDemo.EXE"},
                                                           {"VokandWIN Manuals", "VokHelp_PDF.exe"},
                                                           {"HobelWIN DEMO", "HbWDemo.EXE"},
                                                           {"ZarnoWIN DEMO", "ZrWDemo.EXE"},
                                                           {"Vok Time", "VokTime.EXE"}};
    // Turns the items into pairs of strings, so that one vector comparison covers number, order,
    // titles and files. The directory is checked on the way, as it is the same for all fixed
    // items.
    auto pairsOf = [](std::span<const FixedItem> items) {
        std::vector<std::pair<QString, QString>> out;
        for (const FixedItem& item : items) {
            EXPECT_EQ(item.TargetDirectory, D::Dest);
            out.emplace_back(Text(item.ItemTitle), Text(item.TargetFile));
        }
        return out;
    };
    EXPECT_EQ(pairsOf(TeachingItems()), teaching);
    EXPECT_EQ(pairsOf(DemoItems()), demo);

    struct Case {
        int16_t edition, teaching;
        EditionKind kind;
        QString title, file;
    };
    // The Edition value decides first: with 2 and the teaching mark both set the kind is Demo. The
    // teaching mark counts only when Edition is 0, and Full and Teaching share one group.
    const Case cases[] = {
        {0, 0, EditionKind::Full, "VokandWIN", "VokandW.GRP"},
        {0, 1, EditionKind::Teaching, "VokandWIN", "VokandW.GRP"},
        {1, 0, EditionKind::Demo, "VokandWIN DEMO", "VokDEMO.GRP"},
        {2, 1, EditionKind::Demo, "VokandWIN DEMO", "VokDEMO.GRP"},
    };
    for (const Case& c : cases) {
        TestPlatform p;
        p.s().Edition = c.edition;
        p.s().TeachingEdition = c.teaching;
        const EditionKind kind = EditionKindOf(p.s());
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(Text(GroupOf(kind).GroupTitle), c.title);
        EXPECT_EQ(Text(GroupOf(kind).GroupFile), c.file);
    }
}

TEST(ProductCatalogue, TargetDirectoriesAreTheStatePaths) {
    TestPlatform p;
    // The two paths differ, so that a mix-up of the directories would be noticed. They are
    // expected back unchanged, with the closing backslash.
    p.s().DestPath = "C:\\VOKANDW\\";
    p.s().ChassisDataPath = "C:\\KD\\";
    EXPECT_EQ(TargetDirectoryPath(p.s(), D::Dest), "C:\\VOKANDW\\");
    EXPECT_EQ(TargetDirectoryPath(p.s(), D::ChassisData), "C:\\KD\\");
    EXPECT_EQ(TargetDirectoryPath(p.s(), D::None), "");
}

} // namespace
