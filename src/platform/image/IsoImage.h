// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ISO 9660 reader over a source of 2048-byte logical sectors: a plain .iso
// file, or the user data of a raw .bin's sectors (CueImage).
#include "platform/image/Volume.h"
#include <memory>

namespace image {

class SectorSource {
  public:
    virtual ~SectorSource() = default;
    // The image's logical size: 2048-byte sectors it holds.
    virtual qint64 Sectors() const = 0;
    // Reads length bytes at offset of the logical (2048-byte sector) space into
    // buffer; false with the reason when the image cannot give them all soundly.
    // Safe to call from several threads at once.
    virtual bool ReadAt(qint64 offset, char* buffer, qint64 length, QString* error) = 0;
    // The image's name in reasons.
    virtual QString Name() const = 0;
    // How the sectors are kept, for Kind(): empty for a plain image.
    virtual QString Layout() const { return {}; }
};

// A source over a plain image file; null with the reason when it cannot be opened.
std::shared_ptr<SectorSource> OpenPlainSectors(const QString& file, QString* error);

// The volume in the source's ISO 9660 descriptors: the Joliet tree where there
// is one, else the primary tree with its Rock Ridge names where it has them.
// Null with a reason that names the image when there is no sound volume.
std::unique_ptr<Volume> OpenIsoVolume(std::shared_ptr<SectorSource> source, QString* error);

} // namespace image
