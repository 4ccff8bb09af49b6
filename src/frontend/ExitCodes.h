// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// voksetup's exit codes and what each means, as --help and the run's summary
// say it. A new code: a value here and its row in ExitCodeTable (ExitCodes.cpp).
#include <QString>
#include <span>

struct RunEnd;

namespace frontend {

enum ExitCode : int {
    ExitNormal = 0,
    ExitNotInstalled = 1, // the exit path: "... is not properly installed ..."
    ExitCancelled = 2,
    ExitBadOptions = 3,      // also a malformed response file; nothing was touched
    ExitUnanswered = 4,      // the responses do not answer an interaction
    ExitFailure = 5,         // a failure with no handling of its own ended the run
    ExitNotAllInstalled = 6, // the run ended, but files were not installed
    ExitPrefixInUse = 7,     // another run is using the prefix; nothing was touched
};

struct ExitCodeEntry {
    ExitCode code;
    const char* meaning;
};

// Every code, in the order --help lists them.
std::span<const ExitCodeEntry> ExitCodeTable();

// What an exit code means; "not a code of voksetup" for any other number.
QString ExitCodeMeaning(int code);

// The exit code of an install run's end.
int ExitCodeOf(const RunEnd& end);

} // namespace frontend
