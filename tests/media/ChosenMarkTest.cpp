// SPDX-License-Identifier: GPL-3.0-or-later
// The copy pass asks the Choose Files list itself: the mark of a file's line
// decides, whatever its entry holds.
#include "media/ChassisFiles.h"
#include "media/StpChooF.h"
#include "support/TestPlatform.h"
#include <gtest/gtest.h>

namespace {

TEST(ChosenMark, TheLineMarkDecides) {
    TestPlatform p;
    SetupState& s = p.s();
    ClearChassisFileList(s);
    s.ChassisFileLast = 1;
    ChassisMakerName(s, 0, "C-VW.CHC");
    ChassisMakerName(s, 1, "C-MERCED.CHC");
    forms::ListBox& list = s.chooseFiles().LstChoose;
    list.SetList(0, QString(NotChosenMark) + "VOLKSWAGEN");
    s.ChassisFileList[1].Chosen = 0;
    EXPECT_EQ(s.ChassisFileList[0].Chosen, 1);
    EXPECT_FALSE(IsChassisFileChosen(s, "C-VW.CHC"));
    EXPECT_TRUE(IsChassisFileChosen(s, "c-merced.chc"));
}

} // namespace
