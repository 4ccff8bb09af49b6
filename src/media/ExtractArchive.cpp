#include "media/ExtractArchive.h"
#include "log/InstallLog.h"
#include "platform/dos/Dos.h"
#include "setup/VokSetup1.h"
#include <QVariant>

namespace {

using unzip::UnzipControl;

void SetText(UnzipControl& control, int id, const QString& value) {
    control.SetProperty(id, value);
}
void SetBoolean(UnzipControl& control, int id, bool value) {
    control.SetProperty(id, QVariant::fromValue<int16_t>(value ? -1 : 0));
}
void SetInt16(UnzipControl& control, int id, int16_t value) {
    control.SetProperty(id, QVariant::fromValue<int16_t>(value));
}
void SetInt32(UnzipControl& control, int id, int32_t value) {
    control.SetProperty(id, QVariant::fromValue<int32_t>(value));
}

} // namespace

void ResetUnzipControl(SetupState& state) {
    UnzipControl& c = state.main().Duzocx1;
    SetInt16(c, 34, 0);
    SetBoolean(c, 5, true);
    SetBoolean(c, 19, false);
    SetText(c, 21, QString());
    SetBoolean(c, 20, false);
    SetText(c, 4, QString());
    SetBoolean(c, 18, false);
    SetInt16(c, 24, 0);
    SetText(c, 2, QString());
    SetBoolean(c, 8, false);
    SetBoolean(c, 6, true);
    SetBoolean(c, 22, false);
    SetBoolean(c, 7, true);
    SetBoolean(c, 15, false);
    SetBoolean(c, 13, false);
    SetBoolean(c, 10, true);
    SetBoolean(c, 11, false);
    SetBoolean(c, 14, true);
    SetInt32(c, 16, 0);
    SetText(c, 17, QString());
    SetBoolean(c, 12, false);
    SetInt32(c, 3, -1);
    SetInt32(c, 23, 0);
    SetBoolean(c, 9, false);
    SetInt32(c, 33, 0);
    SetInt16(c, 28, 0);
    SetInt16(c, 29, 0);
    SetInt32(c, 30, 0);
    SetInt32(c, 27, 0);
    SetText(c, 31, QString());
    SetText(c, 32, QString());
    SetInt32(c, 25, 0);
    SetInt32(c, 26, 0);
    SetText(c, 1, QString());
    SetBoolean(c, 35, false);
    SetText(c, 37, QString());
    SetInt32(c, 43, 0);
    SetInt32(c, 42, 0);
}

void Duzocx1_Event9(SetupState& state, const QString& text, int32_t percent) {
    VokSetup1& w = state.main();
    w.LblUZFiles2.SetCaption(text);
    w.LblPerCent.SetCaption(QString::number(percent) + " %");
    w.LblUZFiles2.Refresh();
    w.LblPerCent.Refresh();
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
    c.OnFileWritten = [&state, &c](const QString& path, int error) {
        state.sys.log.File(
            "unpack", state.sys.dos.OnDiskPath(path),
            state.sys.dos.OnDiskPath(c.GetProperty(unzip::ArchivePathProperty).toString()), error);
    };
    c.OnFolderMade = [&state](const QString& path, int error) {
        state.sys.log.File("mkdir", state.sys.dos.OnDiskPath(path), QString(), error);
    };
    c.OnRefused = [&state](const QString& archive, const QString& reason) {
        state.sys.log.File("unpack", state.sys.dos.OnDiskPath(archive), QString(), 0, reason);
    };
}

void ExtractArchive(SetupState& state, const QString& archivePath, const QString& destination,
                    const QString& fileSpec) {
    VokSetup1& w = state.main();
    UnzipControl& c = w.Duzocx1;
    if (!c.OnEvent9)
        ConnectUnzipEvents(state);
    w.FraUZ.SetVisible(true);
    ResetUnzipControl(state);
    SetText(c, 1, archivePath);
    SetInt16(c, 34, 1);
    if (c.GetProperty(24).value<int16_t>() == 0) {
        ResetUnzipControl(state);
        SetText(c, 1, archivePath);
        SetText(c, 4, destination);
        SetText(c, 2, fileSpec);
        SetInt32(c, 23, 1);
        SetInt16(c, 34, 8);
    }
    w.FraUZ.SetVisible(false);
}
