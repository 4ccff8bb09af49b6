// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The manifests of a prefix, read once per run: each with its file and, where
// it could not be read, why. The uninstall and the verify ask it, never the
// files again.
#include "uninstall/Manifest.h"
#include <QString>
#include <vector>

namespace manifest {

struct StoredManifest {
    QString file;
    Manifest manifest;
    QString unreadable; // empty when read; else why it was refused
};

class ManifestStore {
  public:
    // Reads every manifest file of the prefix.
    explicit ManifestStore(const QString& prefix);
    const std::vector<StoredManifest>& All() const { return manifests_; }
    // The readable manifest of programDir, or null.
    StoredManifest* Find(const QString& programDir);
    // The one stored at file, or null.
    StoredManifest* AtFile(const QString& file);
    // Whether a readable manifest other than the one at file names the path as
    // one of its files.
    bool OtherHasFile(const QString& file, const QString& path) const;
    // Whether a readable manifest other than the one at file made the group.
    bool OtherHasGroup(const QString& file, const QString& title) const;
    // A manifest other than the one at file whose files lie below folder: it
    // takes the folder over. Null when there is none.
    StoredManifest* OtherHoldingFolder(const QString& file, const QString& folder);

  private:
    std::vector<StoredManifest> manifests_;
};

} // namespace manifest
