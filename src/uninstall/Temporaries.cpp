// SPDX-License-Identifier: GPL-3.0-or-later
#include "uninstall/Temporaries.h"
#include "platform/dos/HostFs.h"
#include "platform/files/WholeFile.h"
#include "uninstall/Manifest.h"

#include <QDir>
#include <QFile>
#include <string>
#include <vector>

namespace manifest {

// Clears what killed runs left in two passes, the manifest folder by name and then each host
// folder through the DOS layer, both adding to one list of paths. The name test cuts the last
// seven characters, so manifest-A.jsonl.Ab12Cd loses .Ab12Cd and must then end in .jsonl.
bool IsManifestTemporary(const QString& name) {
    return name.startsWith(QLatin1StringView("manifest-")) &&
           name.left(name.size() - 7).endsWith(QLatin1StringView(".jsonl")) &&
           files::IsTemporaryName(name);
}

QStringList SweepTemporaries(const QString& prefix, const QStringList& hostFolders) {
    QStringList removed;
    const QDir folder(ManifestFolder(prefix));
    const QDir::Filters entries = QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString& name : folder.entryList({"manifest-*.jsonl.*"}, entries)) {
        const QString path = folder.filePath(name);
        // The wildcard takes any ending, so the name is tested again; a file that cannot be
        // removed is left out of the list.
        if (IsManifestTemporary(name) && QFile::remove(path))
            removed << path;
    }
    for (const QString& hostFolder : hostFolders) {
        std::vector<std::string> names;
        const std::string host = dos::host::Encode(hostFolder);
        dos::host::RemoveLeftovers(host, &names);
        for (const std::string& name : names)
            removed << dos::host::Decode(dos::host::Join(host, name));
    }
    return removed;
}

} // namespace manifest
