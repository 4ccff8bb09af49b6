// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/ExitCodes.h"

#include "install/InstallSequence.h"
#include <array>

namespace frontend {

namespace {

constexpr std::array ExitCodes{
    ExitCodeEntry{ExitNormal, "the normal end"},
    ExitCodeEntry{ExitNotInstalled, "the exit path (\"... is not properly installed ...\")"},
    ExitCodeEntry{ExitCancelled, "cancelled by the user"},
    ExitCodeEntry{ExitBadOptions, "bad options or response file (nothing touched)"},
    ExitCodeEntry{ExitUnanswered,
                  "an unattended run met an interaction its responses do not answer"},
    ExitCodeEntry{ExitFailure, "a failure with no handling of its own ended the run"},
    ExitCodeEntry{ExitNotAllInstalled, "the run ended, but files were not installed"},
    ExitCodeEntry{ExitPrefixInUse, "another VokSetup run is using the prefix (nothing touched)"},
};

} // namespace

std::span<const ExitCodeEntry> ExitCodeTable() {
    return ExitCodes;
}

QString ExitCodeMeaning(int code) {
    for (const ExitCodeEntry& entry : ExitCodes) {
        if (entry.code == code)
            return QString::fromUtf8(entry.meaning);
    }
    return QStringLiteral("not a code of voksetup");
}

// The program's own End gives its code (0 the normal end, 1 the exit path,
// 2 cancelled); the other two ways out have codes of their own.
int ExitCodeOf(const RunEnd& end) {
    switch (end.way) {
    case RunEnd::Way::ProgramEnd:
        return end.endCode;
    case RunEnd::Way::Failure:
        return ExitFailure;
    case RunEnd::Way::Unanswered:
        return ExitUnanswered;
    }
    return ExitFailure;
}

} // namespace frontend
