// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/ChassisFiles.h"
#include "media/StpChooF.h"
#include "platform/text/Text.h"
#include <algorithm>

namespace {

struct MakerRow {
    const char16_t* Code;
    const char16_t* MakerName;
};

// The maker codes; the prefix of the file name plays no part in the lookup.
const MakerRow makerTable[] = {
    {u"BEDFOR", u"BEDFORD"},
    {u"HYUNDA", u"HYUNDAI"},
    {u"LEYLAN", u"LEYLAND"},
    {u"MERCED", u"MERCEDES-BENZ"},
    {u"MITSUB", u"MITSUBISHI"},
    {u"RENAUL", u"RENAULT"},
    {u"SCAN-S", u"SCANIA"},
    {u"SPEC01", u"BMC, Bremac, Meili, Multicar, Reform"},
    {u"SPEC02", u"Kamaz, Kraz, Jelcz, Maz, Roman, Ural"},
    {u"TERBER", u"TERBERG"},
    {u"TRAN01", u"Citroen, Fiat, Peugeot, VW"},
    {u"TRAN02", u"Hino, Isuzu, Mazda, Nissan, Toyota"},
    {u"TSECH", u"Avia, Tatra"},
    {u"USA", u"USA Trucks"},
    {u"VOL-D", u"VOLVO"},
    {u"VOL-S", u"VOLVO"},
    {u"VOL-UK", u"VOLVO"},
    {u"VW", u"VOLKSWAGEN"},
    {u"MANTDB", u"MAN TDB Database"},
    {u"MAN_NE", u"MAN Holland"},
    {u"MBACTR", u"Mercedes Actros"},
    {u"ACC01", u"Cranes: Coma, Ferrari"},
    {u"ACC02", u"Baer, DHollandia, Forester, Moffet, xxx"},
    {u"MULKAS", u"FOCOLIFT, MULTILIFT, KASMI, LEEBUR"},
    {u"PALFIN", u"PALFINGER"},
    {u"RATCLI", u"RATCLIFF"},
    {u"ZETTER", u"ZETTERBERG"},
};

// The two-character prefix and the last four characters are dropped, by length.
// A name shorter than six characters ("C-CHC", "A-CHC") has no code to cut out;
// its whole name, upper-cased, stands as the code, so that its line still tells
// the user which file it is.
QString MakerCodeOf(const QString& fileName) {
    const int length = static_cast<int>(fileName.size());
    if (length < 6)
        return text::UCase(fileName);
    return text::UCase(text::Mid(fileName, 3, length - 6));
}

void EnsureSlot(SetupState& state, int16_t index) {
    const size_t needed = static_cast<size_t>(index) + 1;
    if (state.ChassisFileList.size() < needed)
        state.ChassisFileList.resize(std::max<size_t>(needed, ChassisFileListSlots));
}

void SetChooseLine(SetupState& state, int16_t index, const QString& line) {
    forms::ListBox& list = state.chooseFiles().LstChoose;
    while (list.ListCount() <= index)
        list.AddItem(QString());
    list.SetList(index, line);
}

} // namespace

void ClearChassisFileList(SetupState& state) {
    state.ChassisFileList.assign(ChassisFileListSlots, ChassisFileEntry{});
    state.ChassisFileLast = -1;
    state.chooseFiles().LstChoose.Clear();
}

QString MakerNameOfCode(const QString& code) {
    for (const MakerRow& row : makerTable)
        if (code == QStringView(row.Code))
            return QString::fromUtf16(row.MakerName);
    return code;
}

void ChassisMakerName(SetupState& state, int16_t index, const QString& fileName) {
    if (index < 0)
        return;
    const QString makerName = MakerNameOfCode(MakerCodeOf(fileName));
    EnsureSlot(state, index);
    ChassisFileEntry& entry = state.ChassisFileList[static_cast<size_t>(index)];
    entry.FileName = fileName;
    entry.MakerName = makerName;
    entry.Chosen = 1;
    SetChooseLine(state, index, QString(ChosenMark) + makerName);
}
