// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FAT12/16 reader over an image's bytes held in memory (a raw floppy image
// read whole, or the member of a zipped one unpacked).
#include "platform/image/Volume.h"

#include <QByteArray>

namespace image {

// name is the image as messages name it; kind, where given, the kind the volume
// reports in place of "FAT12"/"FAT16" (a zipped image says so).
std::unique_ptr<Volume> OpenFatBytes(QByteArray bytes, const QString& name,
                                     const OpenOptions& options, QString* error);

// Whether the first sector looks like a FAT boot sector (a jump, a sector size
// and a cluster size that FAT allows).
bool LooksLikeFatBootSector(const QByteArray& firstSector);

} // namespace image
