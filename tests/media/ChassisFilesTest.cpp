// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/ChassisFiles.h"
#include "media/StpChooF.h"
#include "support/TestPlatform.h"
#include <gtest/gtest.h>

namespace {

// Turns chassis file names into maker names and checks both places where the result lands.
// ChassisMakerName writes the entry at the given index of ChassisFileList and the choose list's
// line of the same index, so the tests start from ClearChassisFileList and hand out indexes from 0
// without gaps. A table of names drives the naming rules, MakerNameOfCode is then asked directly
// about codes, and the last test fills the list beyond its first slots before clearing it again.
struct MakerCase {
    QString fileName;
    // The maker expected for the code that is left when 2 characters go in front and 4 at the end.
    // C-SCAN-S.CHC has 12 characters and leaves SCAN-S; A-ZETTERCHC has 11 and leaves ZETTE, which
    // is not a code of the table and so shows as itself.
    QString makerName;
};

// Every code of the maker table, and the cases the naming rules single out.
const MakerCase makerCases[] = {
    {"C-BEDFOR.CHC", "BEDFORD"},
    {"C-HYUNDA.CHC", "HYUNDAI"},
    {"C-LEYLAN.CHC", "LEYLAND"},
    {"C-MERCED.CHC", "MERCEDES-BENZ"},
    {"C-MITSUB.CHC", "MITSUBISHI"},
    {"C-RENAUL.CHC", "RENAULT"},
    {"C-SCAN-S.CHC", "SCANIA"},
    {"C-SPEC01.CHC", "BMC, Bremac, Meili, Multicar, Reform"},
    {"C-SPEC02.CHC", "Kamaz, Kraz, Jelcz, Maz, Roman, Ural"},
    {"C-TERBER.CHC", "TERBERG"},
    {"C-TRAN01.CHC", "Citroen, Fiat, Peugeot, VW"},
    {"C-TRAN02.CHC", "Hino, Isuzu, Mazda, Nissan, Toyota"},
    {"C-TSECH.CHC", "Avia, Tatra"},
    {"C-USA.CHC", "USA Trucks"},
    {"C-VOL-D.CHC", "VOLVO"},
    {"C-VOL-S.CHC", "VOLVO"},
    {"C-VOL-UK.CHC", "VOLVO"},
    {"C-VW.CHC", "VOLKSWAGEN"},
    {"C-MANTDB.CHC", "MAN TDB Database"},
    {"C-MAN_NE.CHC", "MAN Holland"},
    {"C-MBACTR.CHC", "Mercedes Actros"},
    {"A-ACC01.CHC", "Cranes: Coma, Ferrari"},
    {"A-ACC02.CHC", "Baer, DHollandia, Forester, Moffet, xxx"},
    {"A-MULKAS.CHC", "FOCOLIFT, MULTILIFT, KASMI, LEEBUR"},
    {"A-PALFIN.CHC", "PALFINGER"},
    {"A-RATCLI.CHC", "RATCLIFF"},
    {"A-ZETTER.CHC", "ZETTERBERG"},
    // The prefix plays no part; unknown codes show themselves upper-cased.
    {"A-MERCED.CHC", "MERCEDES-BENZ"},
    {"C-IVECO.CHC", "IVECO"},
    {"c-palfin.chc", "PALFINGER"},
    {"c-iveco.chc", "IVECO"},
    {"C-Vol-uk.chc", "VOLVO"},
    // Cut by length, not at the dot.
    {"A-ZETTERCHC", "ZETTE"},
    {"C-.CHC", ""},
    {"C-VOL-DXCHC", "VOLVO"},
    // Too short for a code: the whole name stands as the code.
    {"C-CHC", "C-CHC"},
    {"a-chc", "A-CHC"},
};

TEST(ChassisMakerName, MakerTableAndNamingRules) {
    TestPlatform p;
    SetupState& s = p.s();
    ClearChassisFileList(s);
    int16_t index = 0;
    for (const MakerCase& c : makerCases) {
        SCOPED_TRACE(c.fileName.toStdString());
        ChassisMakerName(s, index, c.fileName);
        const ChassisFileEntry& entry = s.ChassisFileList[static_cast<size_t>(index)];
        EXPECT_EQ(entry.FileName, c.fileName);
        EXPECT_EQ(entry.MakerName, c.makerName);
        EXPECT_EQ(entry.Chosen, 1);
        EXPECT_EQ(s.chooseFiles().LstChoose.List(index), "  X  " + c.makerName);
        // Index counts the calls, so entry and list line must stay in step; a call that added no
        // line, or two, would fail the count after the loop.
        ++index;
    }
    EXPECT_EQ(s.chooseFiles().LstChoose.ListCount(), index);
}

TEST(MakerNameOfCode, WholeCodesOnly) {
    EXPECT_EQ(MakerNameOfCode("VOL-D"), "VOLVO");
    // Neither the beginning of a code (VOL) nor a code with a letter more (USAX) may match; such
    // input comes back unchanged.
    EXPECT_EQ(MakerNameOfCode("VOL"), "VOL");
    EXPECT_EQ(MakerNameOfCode("vw"), "vw"); // the caller upper-cases
    EXPECT_EQ(MakerNameOfCode("USAX"), "USAX");
    EXPECT_EQ(MakerNameOfCode(""), "");
}

TEST(ChassisFileList, GrowsPastItsSlotsAndClearsEveryEntry) {
    TestPlatform p;
    SetupState& s = p.s();
    ClearChassisFileList(s);
    ASSERT_EQ(s.ChassisFileList.size(), static_cast<size_t>(ChassisFileListSlots));
    // Goes 49 past the initial slots, so storing the last names needs a longer vector.
    const int count = ChassisFileListSlots + 49;
    for (int i = 0; i < count; ++i) {
        s.ChassisFileLast = static_cast<int16_t>(i);
        ChassisMakerName(s, s.ChassisFileLast, QString("C-M%1.CHC").arg(i));
    }
    ASSERT_GE(s.ChassisFileList.size(), static_cast<size_t>(count));
    ASSERT_EQ(s.chooseFiles().LstChoose.ListCount(), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(s.ChassisFileList[static_cast<size_t>(i)].FileName, QString("C-M%1.CHC").arg(i));
        EXPECT_EQ(s.chooseFiles().LstChoose.List(i), QString("  X  M%1").arg(i));
    }

    ClearChassisFileList(s);
    EXPECT_EQ(s.ChassisFileLast, -1);
    // Clearing may leave the list longer than its initial slots, so the loop below walks the real
    // size and also reaches entries that were added by growth.
    EXPECT_GE(s.ChassisFileList.size(), static_cast<size_t>(ChassisFileListSlots));
    for (const ChassisFileEntry& entry : s.ChassisFileList) {
        EXPECT_TRUE(entry.FileName.isEmpty());
        EXPECT_TRUE(entry.MakerName.isEmpty());
        EXPECT_EQ(entry.Chosen, 0);
    }
    EXPECT_EQ(s.chooseFiles().LstChoose.ListCount(), 0);
    EXPECT_FALSE(s.chooseFiles().IsShown()); // created hidden
}

} // namespace
