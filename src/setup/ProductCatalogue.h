#pragma once
// The products of the family, their media file names and Program Manager items.
#include "setup/SetupState.h"
#include <span>

enum class ItemDirectory { None, Dest, ChassisData };

struct CatalogueRow {
    int16_t ProductFlagsRecord::*Flag;
    const char* FlagName;
    const char16_t* MediaFileName;  // upper case
    const char16_t* ItemTitle;      // nullptr: no item
    ItemDirectory TargetDirectory;
    const char16_t* TargetFile;
};

std::span<const CatalogueRow> ProductCatalogue();
// Sets the flag, Edition or TeachingEdition for an upper-cased media name;
// false when the name is none of them.
bool MarkProductName(SetupState& state, const QString& upperName);
