// SPDX-License-Identifier: GPL-3.0-or-later
#include "uninstall/ManifestStore.h"

#include <algorithm>

namespace manifest {

// Reads the manifests of a prefix into one vector at construction and answers lookups from that
// copy. One that fails to read stays in the list with a non-empty reason: the searches by content
// skip it, AtFile still finds it. The vector never grows afterwards, so the pointers handed out
// hold as long as the store, and changes made through them show in later lookups.
ManifestStore::ManifestStore(const QString& prefix) {
    for (const QString& file : ManifestFiles(prefix)) {
        StoredManifest stored;
        stored.file = file;
        QString error;
        // An empty reason means readable, so a failure that gives no text gets one here; without
        // it Find could hand out a manifest that was not read.
        if (!ReadManifest(file, stored.manifest, &error))
            stored.unreadable = error.isEmpty() ? QStringLiteral("it cannot be read") : error;
        manifests_.push_back(std::move(stored));
    }
}

StoredManifest* ManifestStore::Find(const QString& programDir) {
    for (StoredManifest& stored : manifests_)
        if (stored.unreadable.isEmpty() && SamePath(stored.manifest.programDir, programDir))
            return &stored;
    return nullptr;
}

StoredManifest* ManifestStore::AtFile(const QString& file) {
    for (StoredManifest& stored : manifests_)
        if (stored.file == file)
            return &stored;
    return nullptr;
}

bool ManifestStore::OtherHasFile(const QString& file, const QString& path) const {
    for (const StoredManifest& stored : manifests_)
        if (stored.file != file && stored.unreadable.isEmpty() && stored.manifest.FindFile(path))
            return true;
    return false;
}

bool ManifestStore::OtherHasGroup(const QString& file, const QString& title) const {
    for (const StoredManifest& stored : manifests_) {
        if (stored.file == file || !stored.unreadable.isEmpty())
            continue;
        for (const GroupRecord& g : stored.manifest.groups)
            if (g.title.compare(title, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

StoredManifest* ManifestStore::OtherHoldingFolder(const QString& file, const QString& folder) {
    // The closing backslash keeps C:\APP from matching C:\APPS\X.DLL.
    const QString below = folder.toUpper() + "\\";
    for (StoredManifest& stored : manifests_) {
        if (stored.file == file || !stored.unreadable.isEmpty())
            continue;
        const auto& files = stored.manifest.files;
        if (std::any_of(files.begin(), files.end(),
                        [&](const FileRecord& f) { return f.path.toUpper().startsWith(below); }))
            return &stored;
    }
    return nullptr;
}

} // namespace manifest
