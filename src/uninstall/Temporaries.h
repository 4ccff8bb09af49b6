// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The temporaries of VokSetup's own naming that a run killed at the wrong
// moment leaves: the manifests written whole beside their names
// ("manifest-….jsonl.XXXXXX" in the prefix's voksetup/) and the files the DOS
// layer writes beside their targets (".~vok-<pid>-<n>.tmp", see
// platform/dos/HostFs.h) in the folders the installs write. Every run that
// takes the prefix's lock removes them before it writes, install or uninstall.
#include <QString>
#include <QStringList>

namespace manifest {

// Removes the manifest temporaries in ManifestFolder(prefix) (the prefix's
// lock keeps every other run out, so each one is a killed run's), and in each
// of hostFolders the DOS layer's leftovers whose process has gone. Returns the
// host paths removed.
QStringList SweepTemporaries(const QString& prefix, const QStringList& hostFolders);

// Whether name is a manifest temporary ("manifest-C--VOKANDW-5e0b9f2a.jsonl.Ab12Cd").
bool IsManifestTemporary(const QString& name);

} // namespace manifest
