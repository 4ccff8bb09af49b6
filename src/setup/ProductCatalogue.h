// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The products of the family: the media file name that marks each one present,
// its Program Manager item and target, the edition markers and the group of
// each edition.
#include "setup/SetupState.h"
#include <span>

enum class ItemDirectory { None, Dest, ChassisData };

struct CatalogueRow {
    int16_t ProductFlagsRecord::*Flag;
    const char* FlagName;
    const char16_t* MediaFileName; // upper case
    const char16_t* ItemTitle;     // nullptr: no item
    ItemDirectory TargetDirectory;
    const char16_t* TargetFile;
    // The title of the teaching edition's item where it differs (HasVokLkmpHelp).
    const char16_t* TeachingItemTitle = nullptr;
    // A further item with the same title, added after the edition's list in
    // every edition (HasDulkaW).
    ItemDirectory SecondTargetDirectory = ItemDirectory::None;
    const char16_t* SecondTargetFile = nullptr;
};

std::span<const CatalogueRow> ProductCatalogue();
// The row of a flag; nullptr for Edition, TeachingEdition or no flag at all.
const CatalogueRow* CatalogueRowOf(int16_t ProductFlagsRecord::*flag);

// The media names that set the edition.
struct EditionMarker {
    const char16_t* MediaFileName; // upper case
    int16_t ProductFlagsRecord::*Member;
    int16_t Value;
};
std::span<const EditionMarker> EditionMarkers();

// Items that the teaching and demo editions always get, in their order.
struct FixedItem {
    const char16_t* ItemTitle;
    ItemDirectory TargetDirectory;
    const char16_t* TargetFile;
};
std::span<const FixedItem> TeachingItems();
std::span<const FixedItem> DemoItems();

enum class EditionKind { Full, Teaching, Demo };
struct ProductGroup {
    EditionKind Kind;
    const char16_t* GroupTitle;
    const char16_t* GroupFile;
};
std::span<const ProductGroup> ProductGroups();
// Edition 1 or more: demo; else TeachingEdition 1 or more: teaching; else full.
EditionKind EditionKindOf(const SetupState& state);
const ProductGroup& GroupOf(EditionKind kind);

// DestPath or ChassisDataPath; empty for ItemDirectory::None.
QString TargetDirectoryPath(const SetupState& state, ItemDirectory directory);

// Sets the flag, Edition or TeachingEdition for an upper-cased media name;
// false when the name is none of them.
bool MarkProductName(SetupState& state, const QString& upperName);
