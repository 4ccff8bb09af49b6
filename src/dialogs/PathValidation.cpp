// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/PathValidation.h"
#include "platform/dos/Dos.h"
#include "platform/text/Text.h"
#include "setup/SetupRuntime.h"
#include <cstdint>
#include <limits>

namespace {

// Checks typed paths and brings them into normal form, tests whether a directory can be entered,
// and places dialogs. IsValidPath works on the caller's string step by step, and later checks rely
// on earlier rewrites, so a refused path may come back partly changed. Errors raised by the drive
// and directory calls become plain refusals.
constexpr QChar Quote = u'"';

QString BadDefaultDriveText(const QString& defaultDrive) {
    return QStringLiteral("Bad default drive parameter specified in IsValidPath Function.  You "
                          "passed,  ") +
           Quote + defaultDrive + Quote + ".  Must be one drive letter and " + Quote + ":" + Quote +
           ".  For example, " + Quote + "C:" + Quote + ", " + Quote + "D:" + Quote + "...";
}

bool IsWellFormedDefaultDrive(const QString& defaultDrive) {
    return text::Right(defaultDrive, 1) == ":" && defaultDrive.size() == 2;
}

// The directory-entry probe: its answer is not used; only an error counts.
bool ProbeSucceeds(SetupState& state, const QString& path) {
    try {
        state.sys.dos.Dir(path, dos::Normal);
        return true;
    } catch (const dos::DosError&) {
        return false;
    }
}

// The drive stays current afterwards, even when IsValidPath goes on to refuse the path.
bool MakeCurrentDrive(SetupState& state, const QString& path) {
    try {
        state.sys.dos.ChDrive(path);
        return true;
    } catch (const dos::DosError&) {
        return false;
    }
}

bool IsAllowedNameChar(QChar c) {
    // Compared in upper case because the list holds no lower-case letters except umlauts and ß. A
    // character whose upper case is not exactly one character is refused.
    const QString upper = text::UCase(QString(c));
    return upper.size() == 1 && QStringView(AllowedNameChars).contains(upper.front());
}

bool IsValidComponent(const QString& component) {
    // Counted per component: "README.TXT" passes, while "A.B.C" and ".." fail at their second
    // period.
    int16_t periods = 0;
    for (const QChar c : component) {
        if (!IsAllowedNameChar(c))
            return false;
        if (c == u'.' && ++periods > 1)
            return false;
    }
    return true;
}

} // namespace

// Returns -1 for a usable path and 0 for a refused one. With the default drive "C:", " C:KD " is
// trimmed to "C:KD", becomes "C:\KD" and ends as "C:\KD\".
int16_t IsValidPath(SetupState& state, QString& path, QString defaultDrive) {
    path = text::Trim(path);
    if (!IsWellFormedDefaultDrive(defaultDrive)) {
        MsgBox(state, BadDefaultDriveText(defaultDrive), vbOKOnly | vbInformation,
               "Setup Kit Error");
        return 0;
    }
    // A path from the root gets the default drive: "\KD" becomes "C:\KD".
    if (text::Left(path, 1) == "\\")
        path = defaultDrive + path;

    if (!ProbeSucceeds(state, path))
        return 0;
    if (path.contains(u'*') || path.contains(u'?'))
        return 0;
    if (text::Mid(path, 2, 1) != ":")
        return 0;
    if (path.size() > 2 && text::Mid(path, 3, 1) != "\\")
        path = text::Left(path, 2) + "\\" + text::Mid(path, 3);
    if (!MakeCurrentDrive(state, path))
        return 0;
    if (!path.endsWith(u'\\'))
        path += u'\\';
    // A bare root such as "C:\" has no names to check.
    if (path.size() == 3 && path.endsWith(QStringLiteral(":\\")))
        return -1;
    if (path.contains(QStringLiteral("\\\\")))
        return 0;
    // Positions are 16-bit; a text they cannot walk is refused.
    if (path.size() >= std::numeric_limits<int16_t>::max())
        return 0;
    return text::WalkPathComponents(path, IsValidComponent) ? -1 : 0;
}

// Tests by really changing into the directory and then going back. A failed return is ignored,
// since the question is already answered.
bool CanEnterDir(SetupState& state, QString directory) {
    dos::Dos& dos = state.sys.dos;
    QString remembered;
    try {
        remembered = dos.CurDir();
        dos.ChDir(directory);
    } catch (const dos::DosError&) {
        return false;
    }
    try {
        dos.ChDir(remembered);
    } catch (const dos::DosError&) {
    }
    return true;
}

DialogPlacement PlacementOf(float screenWidth, float screenHeight, double dialogWidth,
                            double dialogHeight) {
    // Centred across, but within the upper 85% of the height: a 6825 by 4020 dialog on a 12000 by
    // 9000 screen gets top 3825 - 2010 = 1815 and left 6000 - 3412.5 = 2587.5.
    return {static_cast<float>(screenHeight * 0.85 / 2 - dialogHeight / 2),
            static_cast<float>(screenWidth / 2.0 - dialogWidth / 2)};
}

void PlaceDialog(SetupState& state, forms::Form& dialog) {
    SetHourglass(state);
    const DialogPlacement place =
        PlacementOf(state.sys.forms.ScreenWidth(), state.sys.forms.ScreenHeight(), dialog.Width(),
                    dialog.Height());
    dialog.Move(place.left, place.top, dialog.Width(), dialog.Height());
    SetDefaultPointer(state);
}
