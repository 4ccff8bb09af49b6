// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ProgramManager.h"
#include "log/InstallLog.h"
#include "platform/dde/Link.h"
#include "platform/forms/Runtime.h"
#include "platform/forms/WindowActivation.h"
#include "setup/SetupRuntime.h"
#include "setup/VokSetup1.h"

namespace {

using installlog::DdeRequest;

// Creates Program Manager groups and items by sending execute strings over the DDE link of the
// main window, and brings Program Manager's own window back. Both add functions open the link,
// pump events, send their requests under a longer timeout and close the link again. ShellAddGroup
// leaves its title in state.ShellGroupTitle, where ShellAddItem finds the group to show, so a
// group is added before its items. A DDE failure while adding a group reaches the caller; one
// while sending an item's requests is only logged.
constexpr const char* ProgManTopic = "ProgMan|Progman";
constexpr int PumpsAfterOpening = 10;
constexpr const char* ProgramManagerTitle = "Program Manager";
// What the show-group command names before any group was created.
constexpr const char* NoGroupYet = "groupname";

void PumpAfterOpening(SetupState& state) {
    for (int i = 0; i < PumpsAfterOpening; ++i)
        PumpEvents(state);
}

// One execute string; every request is logged with how it went.
void Execute(SetupState& state, dde::Link& link, const installlog::DdeRequest& request) {
    // Logged before sending, so that the log names the request even if the call does not return.
    state.sys.log.Requesting(request);
    try {
        link.LinkExecute(request.Execute());
    } catch (const dde::DdeError& e) {
        state.sys.log.Add(installlog::DdeEvent{request, dde::FailureName(e.failure())});
        throw;
    }
    state.sys.log.Add(installlog::DdeEvent{request, "ok"});
}

// Swallows DDE failures only; other exceptions pass through.
template <typename Step> void Quietly(Step step) {
    try {
        step();
    } catch (const dde::DdeError&) {
    }
}

} // namespace

void ShellAddGroup(SetupState& state, VokSetup1& window, const QString& groupTitle,
                   const QString& groupFile) {
    dde::Link& link = window.Label1Link;
    SetHourglass(state);
    link.LinkTopic = ProgManTopic;
    // Set before the link is opened, so later items name this group even when opening fails.
    state.ShellGroupTitle = groupTitle;
    try {
        link.SetLinkMode(2);
    } catch (const dde::DdeError& e) {
        // Execute is not reached in this case, so the failed request is logged here.
        state.sys.log.Add(installlog::DdeEvent{DdeRequest::CreateGroup(groupTitle, groupFile),
                                               dde::FailureName(e.failure())});
        throw;
    }
    PumpAfterOpening(state);
    link.LinkTimeout = 100;
    Execute(state, link, DdeRequest::CreateGroup(groupTitle, groupFile));
    link.LinkTimeout = 50;
    link.SetLinkMode(0);
    SetDefaultPointer(state);
}

void ShellAddItem(SetupState& state, VokSetup1& window, const QString& commandLine,
                  const QString& itemTitle) {
    dde::Link& link = window.Label1Link;
    SetHourglass(state);
    link.LinkTopic = ProgManTopic;
    Quietly([&] { link.SetLinkMode(2); });
    PumpAfterOpening(state);
    link.LinkTimeout = 100;
    // Must come just before AddItem: Program Manager removes the item of this title and puts the
    // next one added in its place.
    if (state.Windows31OrLater)
        Quietly([&] { Execute(state, link, DdeRequest::ReplaceItem(itemTitle)); });
    Quietly([&] { Execute(state, link, DdeRequest::AddItem(commandLine, itemTitle)); });
    // The group the items go to, so that Program Manager takes the command.
    const QString group = state.ShellGroupTitle.isEmpty() ? NoGroupYet : state.ShellGroupTitle;
    Quietly([&] { Execute(state, link, DdeRequest::ShowGroup(group, " 1")); });
    link.LinkTimeout = 50;
    link.SetLinkMode(0);
    SetDefaultPointer(state);
}

// Without a display, or without a window titled "Program Manager", the restore
// ends quietly.
void RestoreShellWindow(SetupState& state) {
    if (!forms::AppActivate(ProgramManagerTitle)) {
        TraceNote(state, "RestoreShellWindow: no window titled Program Manager");
        return;
    }
    forms::RestoreWindow(ProgramManagerTitle);
}
