// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/SettingsFiles.h"
#include "copy/FileHelpers.h"
#include "log/InstallLog.h"
#include "platform/dos/Dos.h"
#include <functional>

namespace {

// DestPath must be final by now, since it is written into the driver line. WithTrailingSlash lets
// the path come with or without its last slash.
QStringList ProgramIniLines(const SetupState& state) {
    return {"VokandWIN",
            "",
            "[Installable ISAMs]",
            "dBASE IV=" + WithTrailingSlash(state.DestPath) + "xbs110.DLL",
            "",
            "[dBase ISAM]",
            "Deleted=On",
            ""};
}

// Runs one statement with errors ignored; the first error is kept for the log.
void Ignoring(int& firstError, const std::function<void()>& statement) {
    // Only DosError is swallowed; other exceptions still leave. Zero in firstError means no error
    // so far, so later errors never replace the first.
    try {
        statement();
    } catch (const dos::DosError& e) {
        if (firstError == 0)
            firstError = e.number();
    }
}

void SetPrinterSlots(SetupState& state) {
    auto& setting = state.PrinterSettings;
    // Every slot gets a placeholder first, because all twenty are written out. Slots 4, 7, 8, 9,
    // 12, 13, 19 and 20 keep the "-".
    for (int slot = 1; slot <= 20; ++slot)
        setting[slot] = "-";
    setting[1] = WithoutTrailingSlash(state.DestPath);
    setting[2] = WithoutTrailingSlash(state.ChassisDataPath);
    setting[3] = WithTrailingSlash(state.DestPath) + "DATA";
    setting[5] = "Arial";
    setting[6] = "9";
    setting[10] = "Arial";
    setting[11] = "60";
    setting[14] = "50";
    setting[15] = "Arial";
    setting[16] = "11";
    setting[17] = "3";
    setting[18] = "5";
}

// No handling of its own: a failure is logged and goes on to the caller.
void WritePrinterFile(SetupState& state, const QString& name) {
    try {
        auto file = state.sys.dos.Open(name, dos::OpenMode::Output, /*replaceWhenClosed*/ true);
        // Slot n becomes line n of the file, so a slot cannot be skipped without shifting the ones
        // after it.
        for (int slot = 1; slot <= 20; ++slot)
            file->WriteLine(state.PrinterSettings[slot]);
        // Closed explicitly inside the try, so that an error on closing is also logged and passed
        // on.
        file->Close();
    } catch (const dos::DosError& e) {
        state.sys.log.File("write", state.sys.dos.OnDiskPath(name), QString(), e.number());
        throw;
    }
    state.sys.log.File("write", state.sys.dos.OnDiskPath(name));
}

} // namespace

void WriteProgramIni(SetupState& state) {
    // No separator is added here, so WindowsDir must already end in a backslash.
    const QString path = state.WindowsDir + "VokandW.ini";
    int firstError = 0;
    std::unique_ptr<dos::TextFile> file;
    Ignoring(firstError, [&] {
        file = state.sys.dos.Open(path, dos::OpenMode::Output, /*replaceWhenClosed*/ true);
    });
    for (const QString& line : ProgramIniLines(state))
        Ignoring(firstError, [&] {
            // When the open failed, file is still null; the lines and the close are then skipped,
            // and the open's error is the one logged.
            if (file)
                file->WriteLine(line);
        });
    Ignoring(firstError, [&] {
        if (file)
            file->Close();
    });
    state.sys.log.File("write", state.sys.dos.OnDiskPath(path), QString(), firstError);
}

void WritePrinterSettings(SetupState& state) {
    SetPrinterSlots(state);
    WritePrinterFile(state, "VOKHRDW.DAT");
    // The second file differs from the first only in slot 11, "10" instead of "60". The state
    // keeps "10" afterwards, and a failure on the first file means the second is not written.
    state.PrinterSettings[11] = "10";
    WritePrinterFile(state, "VOKHRDW2.DAT");
}
