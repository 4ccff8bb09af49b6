// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The options of voksetup: a new one is an entry of the option table
// (Options.cpp, OptionTable) and a member here. Options are never part of the command-line text:
// the other words form it, joined with single blanks; a word "--" ends the
// options.
#include <QChar>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace frontend {

struct DriveOption {
    QChar letter;       // upper case
    QString hostFolder; // absolute; a missing folder is a drive without a medium, a
                        // file a disk image
    QString given;      // DIR as the command line gave it
};

struct RunOptions {
    std::vector<DriveOption> drives;               // in the order given; one per letter
    std::vector<DriveOption> nextDisks;            // the sets' disks after the first, in order
    std::optional<QString> prefix;                 // absolute host folder
    std::optional<QString> cwd;                    // "X:\PATH" as given
    std::optional<QString> programDir;             // "X:\PATH" as given
    std::optional<QString> windowsDir;             // "X:\PATH" as given
    std::optional<int> windowsMajor, windowsMinor; // both given or neither
    QString codePage = QStringLiteral("windows-1252");
    QString oemCodePage = QStringLiteral("IBM437"); // of 8.3 names on floppy images
    std::optional<QString> responsesFile;           // absolute host file
    bool unattended = false;
    std::optional<QString> logFile;    // absolute host file, or "-" for standard output
    std::optional<QString> recordFile; // absolute host file
    bool trace = false;
    bool quiet = false;
    bool uninstall = false; // the command line names the program directory, if any
    bool verify = false;    // the same
    bool help = false;
    bool version = false;
    QString commandLine;

    // Nobody sits at the screen: the answers come from a file or the defaults.
    bool NoPerson() const { return responsesFile || unattended; }
};

// A bad option: the message names it (exit code 3).
struct OptionsError {
    QString message;
};

// The arguments without the program's own name.
RunOptions ParseOptions(const QStringList& arguments);
QString HelpText();
QString VersionText();   // "voksetup 0.1.0"
QString VersionNumber(); // "0.1.0", the project's version

// The prefix used when --prefix is not given: $WINEPREFIX, else ~/.wine where
// it exists, else the XDG data folder's voksetup/prefix.
QString DefaultPrefix();

} // namespace frontend
