#include "media/ScanMedia.h"
#include "media/ChassisFiles.h"
#include "platform/dos/Dos.h"
#include "platform/text/Text.h"
#include "setup/ProductCatalogue.h"
#include "setup/Progress.h"
#include "setup/SetupRuntime.h"
#include "setup/VokSetup1.h"
#include <limits>
#include <vector>

namespace {

void TestProductName(SetupState& state, const QString& name, const QString& upper) {
    if (MarkProductName(state, upper))
        return;
    // An old main program name; the user is told which file is on the medium.
    if (upper == "VOKAND.EXE")
        MsgBox(state, name, vbOKOnly, QString());
}

bool IsChassisDataName(const QString& upper) {
    const QString prefix = text::Left(upper, 2);
    return (prefix == "C-" || prefix == "A-") && text::Right(upper, 3) == "CHC";
}

void TestChassisData(SetupState& state, const QString& name, const QString& upper) {
    if (!IsChassisDataName(upper))
        return;
    state.ProductFlags.HasChassisData = 1;
    // The two fixed names are copied whatever the user chooses; they are never
    // offered. The comparison takes case into account.
    if (name == "A-DEFRIG.CHC" || name == "C-XXX.CHC")
        return;
    if (state.ChassisFileLast == std::numeric_limits<int16_t>::max()) {
        TraceNote(state, "chassis file list full: " + name);
        return;
    }
    ++state.ChassisFileLast;
    ChassisMakerName(state, state.ChassisFileLast, name);
}

// A name the listing found to be a file is one; the attributes are read for the
// rest (the few folders), which also finds a medium gone since it was listed.
bool IsSubdirectory(SetupState& state, const QString& path) {
    return state.sys.dos.DirIsFolder() && (state.sys.dos.GetAttr(path) & dos::Directory) != 0;
}

} // namespace

// An entry that cannot be read (the medium removed, a drive no longer ready)
// raises dos::DosError here; it is passed on to the caller unhandled, so a
// medium is never taken as scanned when its walk did not finish.
void ScanMedia(SetupState& state, const QString& path) {
    VokSetup1& main = state.main();
    main.PicM.SetDrawColor(QColor(0, 255, 0));

    std::vector<QString> subdirectories;
    for (QString name = state.sys.dos.Dir(path, dos::Directory); !name.isEmpty();
         name = state.sys.dos.Dir()) {
        PumpEvents(state);
        const QString upper = text::UCase(name);
        TestProductName(state, name, upper);
        TestChassisData(state, name, upper);
        if (name == "." || name == "..")
            continue;
        StepProgress(state);
        if (IsSubdirectory(state, path + name)) {
            subdirectories.push_back(name);
            main.List1.AddItem(path + name);
            main.List1.Refresh();
        }
    }

    for (const QString& name : subdirectories)
        ScanMedia(state, path + name + "\\");
    state.ProgressTotal = state.ProgressPos;
}
