// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run-wide state of one install: one record, created zero-filled with the
// main window and passed by reference to every procedure.
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dos {
class Dos;
class TextFile;
} // namespace dos
namespace forms {
class Runtime;
}
namespace answers {
class Answers;
}
namespace installlog {
class InstallLog;
}

class VokSetup1;
class StpChooF;
class messageDlg;

// A dialog the state owns, with its deleter: the state lets it go without
// knowing its type, so the run's state and main window need no dialog's code.
template <typename T> using OwnedForm = std::unique_ptr<T, void (*)(T*)>;
template <typename T, typename... Args> OwnedForm<T> MakeOwnedForm(Args&&... args) {
    return OwnedForm<T>(new T(std::forward<Args>(args)...), [](T* form) { delete form; });
}

// What a run stands on.
struct Platform {
    dos::Dos& dos;
    forms::Runtime& forms;
    answers::Answers& answers;
    installlog::InstallLog& log;
};

// Presence flags, one per product, in the catalogue's order; Edition and
// TeachingEdition stand in the same record between HasTardoHelp and HasVokandWUS.
struct ProductFlagsRecord {
    int16_t HasVokandW = 0;
    int16_t HasVokLkmpHelp = 0;
    int16_t HasHobelW = 0;
    int16_t HasZarnoW = 0;
    int16_t HasLintokW = 0;
    int16_t HasHobelPC = 0;
    int16_t HasZarnoPC = 0;
    int16_t HasLintokPC = 0;
    int16_t HasDulkaW = 0;
    int16_t HasFalmo = 0;
    int16_t HasVokandPC = 0;
    int16_t HasDulkaPC = 0;
    int16_t HasPyxoPC = 0;
    int16_t HasVokHelp = 0;
    int16_t HasAcrivo = 0;
    int16_t HasKasmiHelp = 0;
    int16_t HasChassisData = 0;
    int16_t HasQuorvix = 0;
    int16_t HasNadrelix = 0;
    int16_t HasRivloxW = 0;
    int16_t HasOmvW = 0;
    int16_t HasVokManuals = 0;
    int16_t HasTardoHelp = 0;
    int16_t Edition = 0;
    int16_t TeachingEdition = 0;
    int16_t HasVokandWUS = 0;
    int16_t HasHobelWUS = 0;
    int16_t HasZarnoWUS = 0;
    int16_t HasLintokWUS = 0;
    int16_t HasKavrastemW = 0;
    int16_t HasKavrastemWUS = 0;
};

struct ChassisFileEntry {
    QString FileName;
    QString MakerName;
    int16_t Chosen = 0;
};

inline constexpr const char* SetupCaption = "VokandConsultation  Setup";

struct SetupState {
    explicit SetupState(Platform platform);
    ~SetupState();
    SetupState(const SetupState&) = delete;
    SetupState& operator=(const SetupState&) = delete;

    Platform sys;

    QString SourcePath;
    QString DestPath;
    QString DestDrive;
    QString WindowsDir;
    QString WindowsDrive;
    QString DefaultDestPath;
    QString ChassisDataPath;
    QString LineBreak;
    QString PathDirection;
    ProductFlagsRecord ProductFlags;
    int16_t& Edition = ProductFlags.Edition;
    int16_t& TeachingEdition = ProductFlags.TeachingEdition;
    int16_t Windows31OrLater = 0;
    int16_t DiskCount = 0;
    int16_t ProgressPos = 0;
    int16_t ProgressRowOffset = 0;
    int16_t ProgressTotal = 0;
    int16_t ProgressStep = 0;
    int16_t ProgressLastColumn = 0;
    std::array<QString, 8> CommandWords;
    std::array<QString, 21> PrinterSettings;
    // Grows past its first 301 entries when a medium holds more chassis files.
    std::vector<ChassisFileEntry> ChassisFileList;
    int16_t ChassisFileLast = 0;
    int16_t ChooseCancelled = 0;
    // The files of the medium in hand that the media scan left out (links that
    // leave the medium), by their paths as the scan met them ("D:\SUB\X.DAT"):
    // the copy pass leaves them alone.
    QSet<QString> LeftOutOfMedium;
    // The hint for a source drive without a medium was shown to the person.
    bool DriveHintShown = false;
    // The group ShellAddGroup created or activated last: the group that
    // ShellAddItem's show-group command names.
    QString ShellGroupTitle;

    // The update record "UDListLast.txt", open during a copy pass.
    std::unique_ptr<dos::TextFile> UpdateRecord;

    // The run's forms: the main window exists with the state; the dialogs are
    // created when first used.
    std::unique_ptr<VokSetup1> MainWindow;
    OwnedForm<StpChooF> ChooseFilesDialog{nullptr, nullptr};
    OwnedForm<messageDlg> NoticeWindow{nullptr, nullptr};

    VokSetup1& main() { return *MainWindow; }
    StpChooF& chooseFiles(); // created hidden on first use (with the dialog's code)
};

inline constexpr int ChassisFileListSlots = 301;
