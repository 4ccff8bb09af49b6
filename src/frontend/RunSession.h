// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of voksetup from its options to its exit code: the install log, the
// record, the run report, the drives, the runtime and who answers, made in
// that order, and one way to finish that writes the end line, says a log that
// failed and prints the summary.
#include "frontend/NotInstalled.h"
#include "frontend/Options.h"
#include "frontend/Recorder.h"
#include "frontend/RunReport.h"
#include "log/InstallLog.h"
#include "platform/answers/Answers.h"
#include "platform/dos/Dos.h"
#include "platform/prefix/Prefix.h"
#include <QString>
#include <vector>

struct SetupState;
namespace manifest {
class ManifestRecorder;
struct UninstallRun;
}

namespace frontend {

class RunSession {
  public:
    RunSession(const RunOptions& options, std::vector<answers::Step> steps);
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;
    // The whole run; its exit code.
    int Run();

  private:
    bool OpenOutputs();
    int TakePrefix();
    void GiveBackAMadePrefix();
    QString WhatTheRunDoes() const;
    void Refuse(const QString& text) const;
    int EndBeforeTheInstall(const QString& failure);
    int Install();
    // --uninstall and --verify, over the manifest of the program directory
    // that the command line names (or the only one there is).
    int UninstallOrVerify();
    int Verify(manifest::UninstallRun& run, const InstallPlace& place);
    // The one way a session ends. person: the runtime a person sees, for the
    // box that says the log failed; null where nobody is there.
    int Finish(int code, const InstallPlace& place, forms::Runtime* person);
    InstallPlace PlaceOf(const SetupState& state) const;
    QString HostFolderOf(const QString& dosPath) const;

    const RunOptions& options_;
    std::vector<answers::Step> steps_;
    const QString prefix_;
    const bool reporting_;
    installlog::InstallLog log_;
    Recorder recorder_;
    RunReport report_;
    NotInstalledFiles notInstalled_;
    // Held from before the prefix is touched to the end of the session.
    prefix::PrefixLock prefixLock_;
    bool prefixMadeByThisRun_ = false;
    QString firstFolderMade_; // the outermost folder the prefix check made, if any
    dos::Dos dos_;
    QString logFailure_;
    bool running_ = false; // the install runs: a failing log line stops it
    bool stoppedTheRun_ = false;
    manifest::ManifestRecorder* manifest_ = nullptr; // while the install runs
};

// The words after the program's name; its options and help, the display check,
// the response file; then the session. main's whole work.
int RunVokSetup(int argc, char** argv);

} // namespace frontend
