// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The uninstall's part in the Program Manager, through the same DDE link as
// the install's CreateGroup: the groups and items of the run's manifest.

namespace manifest {

struct UninstallRun;

// For each group of the run's manifest: where no other program directory's
// install in the prefix has items in it, DeleteGroup; else the group is kept
// for that install and loses this install's items whose targets are gone. A
// group the Program Manager has no longer (deleted already, or by a run that
// was killed) is done. The Program Manager keeps each prefix's groups apart, so
// another prefix's group of the same name is never touched. The outcome goes
// to run.
void DeleteGroups(UninstallRun& run);

} // namespace manifest
