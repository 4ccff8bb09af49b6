// SPDX-License-Identifier: GPL-3.0-or-later
#include "setup/ProductCatalogue.h"
#include <array>
#include <vector>

namespace {

using R = ProductFlagsRecord;
constexpr ItemDirectory Dest = ItemDirectory::Dest;
constexpr ItemDirectory Chassis = ItemDirectory::ChassisData;
constexpr ItemDirectory NoDir = ItemDirectory::None;

// Gives a row's first two fields from one word, the member pointer and its name as text, so the
// two can't drift apart.
#define FLAG(name) &R::name, #name

// One row per flag, in the order of the flags; the target file keeps its own
// case, which differs from the media name for several rows.
const CatalogueRow catalogue[] = {
    {FLAG(HasVokandW), u"VOKANDW.EXE", u"VokandWIN", Dest, u"VOKANDW.EXE"},
    {FLAG(HasVokLkmpHelp), u"VOK_LKMP.HLP", u"Ajoneuvo sääntöjä", Dest, u"VOK_LKMP.HLP",
     u"Ajoneuvosääntöjä"},
    {FLAG(HasHobelW), u"HOBELW.EXE", u"HobelWIN", Dest, u"HobelW.EXE"},
    {FLAG(HasZarnoW), u"ZARNOW.EXE", u"ZarnoWIN", Dest, u"ZarnoW.EXE"},
    {FLAG(HasLintokW), u"LINTOKW.EXE", u"LintokWIN", Dest, u"LintokW.EXE"},
    {FLAG(HasHobelPC), u"HOBEL.EXE", u"HobelPC", Chassis, u"Hobel.EXE"},
    {FLAG(HasZarnoPC), u"ZARNO.EXE", u"ZarnoPC", Chassis, u"Zarno.EXE"},
    {FLAG(HasLintokPC), u"LINTOK.EXE", u"LintokPC", Chassis, u"Lintok.EXE"},
    {FLAG(HasDulkaW), u"DULKAW.EXE", u"DulkaWIN", Chassis, u"DulkaW.EXE", nullptr, Dest,
     u"DULKAW.EXE"},
    {FLAG(HasFalmo), u"FALMO.EXE", u"Falmo", Chassis, u"FALMO.EXE"},
    {FLAG(HasVokandPC), u"KD.EXE", u"VokandPC", Chassis, u"KD.EXE"},
    {FLAG(HasDulkaPC), u"DULKA.EXE", u"DulkaPC", Chassis, u"DULKA.EXE"},
    {FLAG(HasPyxoPC), u"PYXO.EXE", u"PyxoPC", Chassis, u"PYXO.EXE"},
    {FLAG(HasVokHelp), u"VOK.HLP", nullptr, NoDir, nullptr},
    {FLAG(HasAcrivo), u"ACRIVO.EXE", u"Acrivo", Chassis, u"Acrivo.EXE"},
    {FLAG(HasKasmiHelp), u"KASMI-PR.HLP", nullptr, NoDir, nullptr},
    // Set by the chassis data test of the scan, not by a name.
    {FLAG(HasChassisData), nullptr, nullptr, NoDir, nullptr},
    {FLAG(HasQuorvix), u"QUORVIX.EXE", u"Quorvix", Chassis, u"Quorvix.EXE"},
    {FLAG(HasNadrelix), u"NADRELIX.EXE", u"Nadrelix Equipment", Dest, u"Nadrelix.EXE"},
    {FLAG(HasRivloxW), u"RIVLOXW.EXE", u"RivloxWIN", Chassis, u"RivloxW.EXE"},
    {FLAG(HasOmvW), u"OMVW.EXE", u"OmvWIN", Dest, u"OmvW.EXE"},
    {FLAG(HasVokManuals), u"VOKHELP_PDF.EXE", u"VokandWIN Manuals", Dest, u"VokHelp_PDF.exe"},
    {FLAG(HasTardoHelp), u"DIMENSIONS_OF_TARDO_TIPPING_GEARS.HLP", u"KASMI TARDO Products", Dest,
     u"DIMENSIONS_OF_TARDO_TIPPING_GEARS.HLP"},
    {FLAG(HasVokandWUS), u"VOKANDW_US.EXE", u"VokandWIN_US", Dest, u"VOKANDW_US.EXE"},
    {FLAG(HasHobelWUS), u"HOBELW_US.EXE", u"HobelWIN_US", Dest, u"HobelW_US.EXE"},
    {FLAG(HasZarnoWUS), u"ZARNOW_US.EXE", u"ZarnoWIN_US", Dest, u"ZarnoW_US.EXE"},
    {FLAG(HasLintokWUS), u"LINTOKW_US.EXE", u"LintokWIN_US", Dest, u"LintokW_US.EXE"},
    {FLAG(HasKavrastemW), u"KAVRASTEMW.EXE", u"KavrastemWIN", Dest, u"KavrastemW.EXE"},
    {FLAG(HasKavrastemWUS), u"KAVRASTEMW_US.EXE", u"KavrastemWIN US", Dest, u"KavrastemW_US.EXE"},
};

#undef FLAG

// Both demo names write Edition, with different values, so where a scan meets both, the one met
// later stands. EditionKindOf takes either value as a demo.
const EditionMarker editionMarkers[] = {
    {u"D-VOKDEM.CHC", &R::Edition, 1},
    {u"D-VOKDE2.CHC", &R::Edition, 2},
    {u"D-VOKTCH.CHC", &R::TeachingEdition, 1},
};

const FixedItem teachingItems[] = {
    {u"VokandWIN Teaching", Dest, u"VOKANDT.EXE"},
    {u"HobelWIN Teaching", Dest, u"HobelWT.EXE"},
    {u"ZarnoWIN Teaching", Dest, u"ZarnoWT.EXE"},
};

const FixedItem demoItems[] = {
    {u"VokandWIN DEMO", Dest, u"VOKDemo.EXE"}, {u"VokandWIN Manuals", Dest, u"VokHelp_PDF.exe"},
    {u"HobelWIN DEMO", Dest, u"HbWDemo.EXE"},  {u"ZarnoWIN DEMO", Dest, u"ZrWDemo.EXE"},
    {u"Vok Time", Dest, u"VokTime.EXE"},
};

// The full edition's row must stay first, because GroupOf falls back to it. The full and teaching
// editions share one title and one group file.
const ProductGroup productGroups[] = {
    {EditionKind::Full, u"VokandWIN", u"VokandW.GRP"},
    {EditionKind::Teaching, u"VokandWIN", u"VokandW.GRP"},
    {EditionKind::Demo, u"VokandWIN DEMO", u"VokDEMO.GRP"},
};

} // namespace

// The span points into a constant array that lasts the whole run, so callers may keep it and the
// rows' addresses.
std::span<const CatalogueRow> ProductCatalogue() {
    return catalogue;
}

// Compares member pointers, not names. Edition and TeachingEdition have no row in the table, so
// they fall through to nullptr, and a caller must test for that before using the result.
const CatalogueRow* CatalogueRowOf(int16_t ProductFlagsRecord::*flag) {
    for (const CatalogueRow& row : catalogue)
        if (row.Flag == flag)
            return &row;
    return nullptr;
}

std::span<const EditionMarker> EditionMarkers() {
    return editionMarkers;
}
std::span<const FixedItem> TeachingItems() {
    return teachingItems;
}
std::span<const FixedItem> DemoItems() {
    return demoItems;
}
std::span<const ProductGroup> ProductGroups() {
    return productGroups;
}

// The order of the tests decides when both markers were found: Edition 2 with TeachingEdition 1
// gives Demo, since Edition is looked at first. Full is what remains when neither value reaches 1.
EditionKind EditionKindOf(const SetupState& state) {
    if (state.ProductFlags.Edition >= 1)
        return EditionKind::Demo;
    if (state.ProductFlags.TeachingEdition >= 1)
        return EditionKind::Teaching;
    return EditionKind::Full;
}

const ProductGroup& GroupOf(EditionKind kind) {
    for (const ProductGroup& group : productGroups)
        if (group.Kind == kind)
            return group;
    // Reached only by a kind without a row; the reference returned must still refer to something,
    // so it is the first row's.
    return productGroups[0];
}

QString TargetDirectoryPath(const SetupState& state, ItemDirectory directory) {
    switch (directory) {
    case ItemDirectory::Dest:
        return state.DestPath;
    case ItemDirectory::ChassisData:
        return state.ChassisDataPath;
    case ItemDirectory::None:
        break;
    }
    // A null QString for None, which the rows without an item carry, so a caller must not join a
    // file name to it unchecked.
    return QString();
}

namespace {

// A name of the media the scan tests every listed name against, with the
// flag it sets; measured once, so a test is a comparison of lengths first.
struct NameTest {
    // A view, not a copy: it stays valid because the names it points at are string literals.
    QStringView name;
    int16_t ProductFlagsRecord::*flag;
    int16_t value;
};

// Built on the first call and kept for the run. The catalogue gives 28 names and the edition
// markers 3, so a listed name meets at most 31 tests.
const std::vector<NameTest>& NameTests() {
    static const std::vector<NameTest> tests = [] {
        std::vector<NameTest> all;
        // The HasChassisData row has no media name and is passed over; a null name has no text to
        // compare.
        for (const CatalogueRow& row : catalogue)
            if (row.MediaFileName)
                all.push_back({QStringView(row.MediaFileName), row.Flag, 1});
        for (const EditionMarker& marker : editionMarkers)
            all.push_back({QStringView(marker.MediaFileName), marker.Member, marker.Value});
        return all;
    }();
    return tests;
}

} // namespace

// Matching is exact, case included, so "Falmo.exe" finds nothing while "FALMO.EXE" sets HasFalmo
// to 1. Flags are set here and not cleared, so what one disk showed is still there after the next
// disk's names have been tested.
bool MarkProductName(SetupState& state, const QString& upperName) {
    for (const NameTest& test : NameTests()) {
        if (test.name.size() == upperName.size() && test.name == upperName) {
            // Assigned rather than added, so a name met twice leaves the same value as a name met
            // once.
            state.ProductFlags.*test.flag = test.value;
            return true;
        }
    }
    return false;
}
