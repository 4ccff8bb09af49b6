// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/ExtractArchive.h"
#include "log/InstallLog.h"
#include "platform/dos/Dos.h"
#include "setup/VokSetup1.h"
#include <QVariant>

using unzip::UnzipControl;

// Drives the main window's unzip control through its properties and passes its events on to the
// extraction box and the install log. ExtractArchive connects the handlers if needed, then sets
// the action property up to twice: a first pass given only the archive path, then the unpack if
// that pass leaves StatusOk. A reset before each pass writes back the reset value of every row in
// the property table, so those settings don't carry over from an earlier archive.
void ResetUnzipControl(SetupState& state) {
    UnzipControl& c = state.main().Duzocx1;
    for (const unzip::PropertyInfo& property : unzip::PropertyTable())
        c.SetProperty(property.dispatchId, unzip::ResetValueOf(property));
}

void Duzocx1_Event9(SetupState& state, const QString& text, int32_t percent) {
    VokSetup1& w = state.main();
    w.LblUZFiles2.SetCaption(text);
    w.LblPerCent.SetCaption(QString::number(percent) + " %");
    w.LblUZFiles2.Refresh();
    w.LblPerCent.Refresh();
    // The unpack runs no event pump; windows uncovered meanwhile (a dialog
    // that just closed) are painted all the same, and no input is handled.
    state.sys.forms.PaintExposedWindows();
}

void Duzocx1_Event10(SetupState& state, const QString& text) {
    VokSetup1& w = state.main();
    w.LblUZFiles.SetCaption(text);
    w.LblUZFiles.Refresh();
}

void ConnectUnzipEvents(SetupState& state) {
    UnzipControl& c = state.main().Duzocx1;
    c.OnEvent9 = [&state](const QString& text, int32_t percent, int32_t) {
        Duzocx1_Event9(state, text, percent);
    };
    c.OnEvent10 = [&state](const QString& text, int32_t, int32_t) { Duzocx1_Event10(state, text); };
    // The archive path is read from the control when the event arrives, so one connection serves
    // every archive. The captured references need state and the control to outlive this handler.
    c.OnFileWritten = [&state, &c](const QString& path, int error) {
        state.sys.log.File(
            "unpack", state.sys.dos.OnDiskPath(path),
            state.sys.dos.OnDiskPath(c.GetProperty(unzip::ArchivePathProperty).toString()), error);
    };
    c.OnFolderMade = [&state](const QString& path, int error) {
        state.sys.log.File("mkdir", state.sys.dos.OnDiskPath(path), QString(), error);
    };
    // Error stays 0; a non-empty reason alone makes FileEvent::Failed() true.
    c.OnRefused = [&state](const QString& archive, const QString& reason) {
        state.sys.log.File("unpack", state.sys.dos.OnDiskPath(archive), QString(), 0, reason);
    };
}

void ExtractArchive(SetupState& state, const QString& archivePath, const QString& destination,
                    const QString& fileSpec) {
    VokSetup1& w = state.main();
    UnzipControl& c = w.Duzocx1;
    // OnEvent9 stands for the whole set: once it is set, no other handler is connected here.
    if (!c.OnEvent9)
        ConnectUnzipEvents(state);
    w.FraUZ.SetVisible(true);
    ResetUnzipControl(state);
    c.SetProperty(unzip::ArchivePathProperty, archivePath);
    c.SetProperty(unzip::ActionProperty, unzip::FirstPassAction);
    if (c.GetProperty(unzip::StatusProperty).value<int16_t>() == unzip::StatusOk) {
        ResetUnzipControl(state);
        c.SetProperty(unzip::ArchivePathProperty, archivePath);
        c.SetProperty(unzip::DestinationProperty, destination);
        c.SetProperty(unzip::FileSpecProperty, fileSpec);
        c.SetProperty(unzip::OptionProperty, 1);
        // The action goes last, after the properties it works from.
        c.SetProperty(unzip::ActionProperty, unzip::UnpackAction);
    }
    w.FraUZ.SetVisible(false);
}
