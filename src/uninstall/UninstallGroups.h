#pragma once
// The uninstall's part in the Program Manager: DeleteGroup for each group the
// manifest names, through the same DDE link as the install's CreateGroup.

namespace manifest {

struct UninstallRun;

// Asks the Program Manager to delete each group of the run's manifest that no
// other program directory's install made too; the outcome goes to run.
void DeleteGroups(UninstallRun& run);

} // namespace manifest
