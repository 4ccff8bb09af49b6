// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/ProgramGroups.h"
#include "log/InstallLog.h"
#include "platform/dde/Link.h"
#include "setup/ProductCatalogue.h"
#include "setup/SetupRuntime.h"
#include "setup/VokSetup1.h"
#include "shell/ProgramManager.h"

namespace {

using R = ProductFlagsRecord;

// The full edition's items, in the order they stand in the group.
constexpr int16_t R::*FullEditionOrder[] = {
    &R::HasVokandW,   &R::HasHobelW,   &R::HasZarnoW,     &R::HasLintokW,      &R::HasVokandWUS,
    &R::HasHobelWUS,  &R::HasZarnoWUS, &R::HasLintokWUS,  &R::HasKavrastemWUS, &R::HasKavrastemW,
    &R::HasOmvW,      &R::HasDulkaW,   &R::HasVokManuals, &R::HasVokLkmpHelp,  &R::HasVokandPC,
    &R::HasHobelPC,   &R::HasZarnoPC,  &R::HasLintokPC,   &R::HasFalmo,        &R::HasAcrivo,
    &R::HasTardoHelp, &R::HasDulkaPC,  &R::HasPyxoPC,     &R::HasQuorvix,      &R::HasNadrelix,
    &R::HasRivloxW,
};

// Only the value 1 counts as present. 0, -1 and other values are treated as absent, so a flag must
// not be stored as a -1 truth value.
bool Present(const SetupState& state, int16_t R::*flag) {
    return state.ProductFlags.*flag == 1;
}

// Directory and file name are joined as they come, with nothing put between them, so the directory
// text has to bring its own trailing separator.
void AddItem(SetupState& state, ItemDirectory directory, const char16_t* file,
             const char16_t* title) {
    ShellAddItem(state, state.main(),
                 TargetDirectoryPath(state, directory) + QString::fromUtf16(file),
                 QString::fromUtf16(title));
}

// The flag must have a catalogue row, because the lookup result is dereferenced at once. A
// teaching title is used only when asked for and when the row has one; otherwise the ordinary item
// title stands.
void AddRowItem(SetupState& state, int16_t R::*flag, bool teachingTitle = false) {
    const CatalogueRow& row = *CatalogueRowOf(flag);
    const char16_t* title =
        teachingTitle && row.TeachingItemTitle ? row.TeachingItemTitle : row.ItemTitle;
    AddItem(state, row.TargetDirectory, row.TargetFile, title);
}

// Fixed items do not consult the product flags: they are added whether or not a scan found the
// program.
void AddFixedItems(SetupState& state, std::span<const FixedItem> items) {
    for (const FixedItem& item : items)
        AddItem(state, item.TargetDirectory, item.TargetFile, item.ItemTitle);
}

// Items are added in the order they are to stand in the group, so reordering calls or table
// entries reorders the icons. The demo edition gets fixed items only, the teaching edition adds up
// to two flagged rows after its fixed ones, and the full edition is driven wholly by flags.
void AddEditionItems(SetupState& state, EditionKind kind) {
    switch (kind) {
    case EditionKind::Demo:
        AddFixedItems(state, DemoItems());
        break;
    case EditionKind::Teaching:
        AddFixedItems(state, TeachingItems());
        if (Present(state, &R::HasVokManuals))
            AddRowItem(state, &R::HasVokManuals);
        if (Present(state, &R::HasVokLkmpHelp))
            AddRowItem(state, &R::HasVokLkmpHelp, true);
        break;
    case EditionKind::Full:
        for (int16_t R::*flag : FullEditionOrder) {
            if (Present(state, flag))
                AddRowItem(state, flag);
        }
        break;
    }
}

// Runs for every edition, after the edition's own items. In the full edition a present HasDulkaW
// therefore yields two items with the same title: the row's first target from the ordered table,
// then its second target here.
void AddSecondDulkaItem(SetupState& state) {
    if (!Present(state, &R::HasDulkaW))
        return;
    const CatalogueRow& row = *CatalogueRowOf(&R::HasDulkaW);
    AddItem(state, row.SecondTargetDirectory, row.SecondTargetFile, row.ItemTitle);
}

} // namespace

// When Program Manager does not take the group, every file is installed
// already: the run says so in its log and goes on to its end without icons.
void CreateProgramGroups(SetupState& state) {
    const EditionKind kind = EditionKindOf(state);
    const ProductGroup& group = GroupOf(kind);
    try {
        // The group has to exist before items can go into it, so a failure here skips all of them.
        // The handler covers only this call; a DdeError raised while adding an item passes on to
        // the caller.
        ShellAddGroup(state, state.main(), QString::fromUtf16(group.GroupTitle),
                      QString::fromUtf16(group.GroupFile));
    } catch (const dde::DdeError& e) {
        SetDefaultPointer(state);
        TraceNote(state, "Program Manager group not created: " + dde::FailureName(e.failure()));
        return;
    }
    AddEditionItems(state, kind);
    AddSecondDulkaItem(state);
}
